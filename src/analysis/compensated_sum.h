// A running sum of doubles whose error stays bounded however many terms it
// takes: the statistics of a long series add up millions of terms.
#ifndef MIRVO_ANALYSIS_COMPENSATED_SUM_H_
#define MIRVO_ANALYSIS_COMPENSATED_SUM_H_

#include <cmath>

namespace mirvo {

// Neumaier's improved Kahan summation (Neumaier 1974, ZAMM 54:39-51; Higham,
// Accuracy and Stability of Numerical Algorithms, 2nd ed. 2002, section
// 4.3): with u = 2^-53 and gamma_k = k u / (1 - k u), |value() - exact sum|
// <= u |exact sum| + gamma_(n-1)^2 sum |terms| (Ogita, Rump and Oishi 2005,
// SIAM J. Sci. Comput. 26:1955, the bound of their cascaded sum Sum2):
// about n^2 u^2 sum |terms|, against (n - 1) u sum |terms| for a plain loop.
// Adding 0 leaves it unchanged; an infinite term makes the value infinite.
class CompensatedSum {
 public:
  void Add(double term) {
    const double t = sum_ + term;
    if (std::isfinite(t)) {
      // The low part that the rounded addition t lost.
      compensation_ += std::fabs(sum_) >= std::fabs(term) ? (sum_ - t) + term : (term - t) + sum_;
    }
    sum_ = t;
  }
  double value() const { return std::isfinite(sum_) ? sum_ + compensation_ : sum_; }

 private:
  double sum_ = 0;
  double compensation_ = 0;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COMPENSATED_SUM_H_
