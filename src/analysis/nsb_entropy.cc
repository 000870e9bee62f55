#include "analysis/nsb_entropy.h"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/log1p.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/roots.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/compensated_sum.h"

namespace mirvo {
namespace {

// The special functions in double itself: Boost's default promotion to long
// double costs six times the time and changes the results by about 1e-15.
using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// From this argument on, ln Gamma(x + n) - ln Gamma(x) is taken from
// Stirling's series rather than as the difference of two lgamma: below it
// that difference loses at most u |ln Gamma(100)| = 8e-14 to cancellation.
constexpr double kStirlingFrom = 100;

// The count classes are visited in ascending order, and the functions of
// beta + count each needs are carried up from the class below when it is
// near: ln Gamma(x + n) - ln Gamma(x) as the log of the product of the
// kMaxProductTerms factors x + j at most between two classes, while x + n
// stays under kProductBelow (so that the product, below 1e240, cannot
// overflow); digamma and trigamma by psi(x + 1) = psi(x) + 1/x and
// psi1(x + 1) = psi1(x) - 1/x^2 for at most kMaxRecurrence steps since the
// last value Boost computed. A product adds at most (kMaxProductTerms + 1)
// u plus u times its log to the absolute error, about what the lgamma
// difference loses. The recurrences start at x >= 1, where the steps
// subtracted from psi1 can cancel its value by at most a factor (x + L) / x
// <= L + 1 over L steps: each value is good to 2 (L + 1)^2 u relative,
// 6e-13, and digamma to (L + 2) u (|psi| + ln(x + L)) absolute.
constexpr double kMaxProductTerms = 8;
constexpr double kProductBelow = 1e30;
constexpr double kMaxRecurrence = 16;

// From this beta on, the prior density comes from the asymptotic series of
// the trigamma function: the difference of the two trigamma it is made of
// cancels to about 2 beta u of its value, 4e-13 below this point.
constexpr double kPriorSeriesFrom = 1e3;

// The coarse scan for the peak of the posterior over u = ln beta runs from
// K beta = kScanLowKappa to beta = (N + 1)^2 in steps of kScanStep. From
// the evidence below: under K beta ~ 1 / ln N the density only rises (as
// beta^m for m > 0 outcomes seen, as beta for none), and past beta ~ N^2
// it only falls (as 1 / beta), so the peak lies in between.
constexpr double kScanLowKappa = 1e-6;
constexpr double kScanStep = 1;

// The integration range ends where the density has fallen by e^-kDecay
// from its peak: the tails beyond fall at least as e^-|u|, so what they
// hold is of order e^-50 = 2e-22 of the whole.
constexpr double kDecay = 50;

// Hard limits on beta: with K <= kNsbMaxAlphabet both beta and K beta stay
// normal doubles in between. The range never reaches them: its low end is
// above 1e-230 (K beta ~ 1 / ln N at the peak, e^-50 further down), its
// high end below 1e60 (beta ~ N^2 at the peak, e^50 further up).
constexpr double kMinLogBeta = -690;  // beta = 1e-300
constexpr double kMaxLogBeta = 230;   // beta = 1e100

// Bits to which the peak and the ends of the range are located: they only
// place the integration range, which is wide enough without more.
constexpr int kPeakBits = 24;
constexpr int kEndBits = 16;
constexpr std::uintmax_t kMaxEndIterations = 100;

// The moments are integrated by the trapezoid rule in t, where
// u = peak + w sinh(t) and w is twice the width 1 / sqrt(-f'') of the log
// density f at its peak: near the peak the nodes are spaced as in u, and
// in the tails, where the density falls at least as e^-|u|, they spread
// out so that it falls double-exponentially in t (Takahasi and Mori 1974,
// Publ. RIMS 9:721, "Double exponential formulas for numerical
// integration"). A uniform grid in t spans the range with
// kInitialIntervals and is halved up to kMaxHalvings times. For an
// integrand analytic in a strip about the real axis that has decayed at
// both ends, the rule's error falls like e^(-2 pi d / h) for strip
// half-width d and spacing h (Trefethen and Weideman 2014, SIAM Rev.
// 56:385, "The exponentially convergent trapezoidal rule"): each halving
// squares it, so when two estimates agree to kTolerance the finer is far
// more accurate than that. Over u itself the same accuracy took four times
// the nodes, spent in the long tail above the peak.
constexpr int kInitialIntervals = 16;
constexpr int kMaxHalvings = 8;
constexpr double kTolerance = 1e-10;
// The width is taken from a central second difference of this step, whose
// rounding (about 4 u N ln N / step^2) is far below any width that matters;
// it only sets the spacing, so a poor width costs nodes, never accuracy.
// A curvature that is not negative (a flat top) falls back to width 1.
constexpr double kCurvatureStep = 1e-2;
constexpr double kMinWidth = 1e-8;
constexpr double kMaxWidth = 1e2;
// The rounding of the log density, about u N ln N, leaves a floor under
// the change from one halving to the next (2e-9 of the weights at N = 1e6).
// A change already below kRoundingLevel that shrinks by less than kMinGain
// has reached it, where the rule itself would gain orders of magnitude:
// halving on would cost time and gain nothing.
constexpr double kRoundingLevel = 1e-7;
constexpr double kMinGain = 8;

// ln Gamma(x + n) - ln Gamma(x) for x > 0 and n >= 0, with an absolute
// error of a few u times the result, plus at most 1e-13 below
// kStirlingFrom. Boost has no logarithm of a gamma
// ratio, and its tgamma_delta_ratio underflows once n ln x passes 708.
double LogRising(double x, double n) {
  if (x < kStirlingFrom) {
    return boost::math::lgamma(x + n, Policy()) - boost::math::lgamma(x, Policy());
  }
  // Stirling's series ln Gamma(z) = (z - 1/2) ln z - z + ln(2 pi) / 2 + s(z),
  // s(z) = 1/(12 z) - 1/(360 z^3) + 1/(1260 z^5) - ..., whose error is below
  // the first term left out, 1/(1680 z^7) < 1e-17 here (Abramowitz and
  // Stegun 6.1.41-42). Differenced with t = n / x, the leading terms are
  // n ln(x + n) + x (ln(1 + t) - t) - ln(1 + t) / 2, none of which is
  // much larger than the result.
  const auto s = [](double z) {
    const double z2 = z * z;
    return (1 / 12.0 - (1 / 360.0 - 1 / (1260.0 * z2)) / z2) / z;
  };
  const double t = n / x;
  return n * std::log(x + n) + x * boost::math::log1pmx(t, Policy()) -
         boost::math::log1p(t, Policy()) / 2 + (s(x + n) - s(x));
}

// d xi / d beta for xi(beta) = psi(K beta + 1) - psi(beta + 1), the entropy
// expected a priori under the Dirichlet prior of concentration beta: the
// density in beta of the NSB prior, uniform in xi (Nemenman, Shafee and
// Bialek 2002). It is positive for K > 1.
double PriorDensity(double beta, double K) {
  if (beta < kPriorSeriesFrom) {
    return K * boost::math::trigamma(K * beta + 1, Policy()) -
           boost::math::trigamma(beta + 1, Policy());
  }
  // psi1(z + 1) ~ 1/z - 1/(2 z^2) + 1/(6 z^3) - 1/(30 z^5) + 1/(42 z^7)
  // (Abramowitz and Stegun 6.4.12 with psi1(z + 1) = psi1(z) - 1/z^2), at
  // z = K beta and at z = beta: the 1/beta terms cancel exactly. The first
  // term left out is below 1e-16 of the density from kPriorSeriesFrom on.
  const double K2 = K * K;
  const double b2 = beta * beta;
  return ((1 - 1 / K) / 2 - ((1 - 1 / K2) / 6 - (1 - 1 / (K2 * K2)) / (30 * b2)) / beta) / b2;
}

// The outcomes with one count: every sum over outcomes runs over these
// classes instead, so that a huge alphabet costs no more than a small one.
struct CountClass {
  double count = 0;
  double bins = 0;  // how many outcomes have this count
};

// The posterior mean and variance of the entropy at one beta, nats.
struct BetaMoments {
  double mean = 0;
  double variance = 0;
};

class Posterior {
 public:
  Posterior(std::vector<CountClass> seen, double n, double alphabet, double unseen)
      : seen_(std::move(seen)), n_(n), alphabet_(alphabet), unseen_(unseen) {}

  // ln of the posterior density of u = ln beta, up to a constant: the
  // evidence p(n | beta) = Gamma(K beta) / Gamma(N + K beta) prod_i
  // Gamma(n_i + beta) / Gamma(beta) (an outcome not seen contributes 1),
  // times the prior density d xi / d beta, times the Jacobian beta
  // (Nemenman, Shafee and Bialek 2002). The terms grow like N ln(N + K
  // beta) and are added with their own rounding, which therefore bounds
  // the error: about u N ln(N + K beta), 2e-12 for N = 1e3 at K beta = 1e6.
  // It moves the weights of the quadrature, not the moments they weigh.
  double LogDensity(double u) const {
    const double beta = std::exp(u);
    CompensatedSum sum;
    sum.Add(-LogRising(alphabet_ * beta, n_));
    double at = 0;  // the count `rising` is for
    double rising = 0;
    for (const CountClass& c : seen_) {
      if (c.count - at <= kMaxProductTerms && beta + c.count < kProductBelow) {
        double product = 1;
        for (double j = at; j < c.count; ++j) product *= beta + j;
        rising += std::log(product);
      } else {
        rising = LogRising(beta, c.count);
      }
      at = c.count;
      sum.Add(c.bins * rising);
    }
    sum.Add(std::log(PriorDensity(beta, alphabet_)));
    sum.Add(u);
    return sum.value();
  }

  // Wolpert and Wolf (1995), Phys. Rev. E 52:6841: under the Dirichlet
  // posterior of parameters q_i = n_i + beta, A = N + K beta, p_i = q_i / A,
  //   E[H] = sum_i p_i D_i,  D_i = psi(A + 1) - psi(q_i + 1) >= 0,
  // and their E[H^2], reduced with psi(x + 1) = psi(x) + 1/x and
  // psi1(x + 1) = psi1(x) - 1/x^2 to
  //   Var[H] = (sum_i p_i (D_i - E[H])^2 + sum_i p_i (q_i + 1) psi1(q_i + 1))
  //            / (A + 1) - psi1(A + 1),
  // which has no cancellation of a squared sum against its diagonal. The
  // terms of each sum are positive and are added per class with West's
  // weighted update (West 1979, Commun. ACM 22:532), each sum good to about
  // (classes + 2) u relative; the last subtraction costs a few u / (A + 1)
  // absolute. Each D_i is good to u ln A absolute, which bounds the
  // accuracy of an entropy close to 0 (about 1e-15 nats at N = 1e15).
  BetaMoments Moments(double beta) const {
    const double a = n_ + alphabet_ * beta;
    const double psiA = boost::math::digamma(a + 1, Policy());
    double weight = 0;
    double mean = 0;
    double spread = 0;
    double curvature = 0;
    const auto add = [&](double q, double bins, double psi, double psi1) {
      const double p = bins * q / a;
      const double d = psiA - psi;
      weight += p;
      const double delta = d - mean;
      mean += p / weight * delta;
      spread += p * delta * (d - mean);
      curvature += p * (q + 1) * psi1;
    };
    // psi and psi1 at beta + at + 1, carried up the classes.
    const double psiBeta = boost::math::digamma(beta + 1, Policy());
    const double psi1Beta = boost::math::trigamma(beta + 1, Policy());
    double at = 0;
    double steps = 0;  // since Boost last computed them
    double psi = psiBeta;
    double psi1 = psi1Beta;
    for (const CountClass& c : seen_) {
      if (steps + (c.count - at) <= kMaxRecurrence) {
        for (double j = at + 1; j <= c.count; ++j) {
          const double r = 1 / (beta + j);
          psi += r;
          psi1 -= r * r;
        }
        steps += c.count - at;
      } else {
        psi = boost::math::digamma(c.count + beta + 1, Policy());
        psi1 = boost::math::trigamma(c.count + beta + 1, Policy());
        steps = 0;
      }
      at = c.count;
      add(c.count + beta, c.bins, psi, psi1);
    }
    if (unseen_ > 0) add(beta, unseen_, psiBeta, psi1Beta);
    // The p_i add up to 1 but for rounding, which the divisions by the
    // weight take out.
    const double variance =
        ((spread + curvature) / weight) / (a + 1) - boost::math::trigamma(a + 1, Policy());
    return {mean, std::max(variance, 0.0)};
  }

 private:
  std::vector<CountClass> seen_;
  double n_;
  double alphabet_;
  double unseen_;  // K minus the outcomes seen
};

// The end of the integration range on side `dir` of the peak (-1 below,
// +1 above): where the log density falls to `floor`, between the outermost
// scan point still above it (or the peak) and the next point out, which is
// below it.
double RangeEnd(const Posterior& posterior, const std::vector<double>& us,
                const std::vector<double>& logs, double peak, double floor, int dir) {
  double inner = peak;
  std::optional<double> outer;
  for (size_t k = 0; k < us.size(); ++k) {
    const size_t j = dir < 0 ? k : us.size() - 1 - k;  // the outermost first
    if ((us[j] - peak) * dir <= 0) break;
    if (logs[j] >= floor) {
      inner = us[j];
      break;
    }
    outer = us[j];
  }
  // Nothing outside `inner` below the floor yet: step on out, each step
  // twice the last, since the tails fall monotonically.
  const double limit = dir < 0 ? kMinLogBeta : kMaxLogBeta;
  double step = kScanStep;
  while (!outer) {
    const double next = inner + dir * step;
    step *= 2;
    if ((next - limit) * dir >= 0) {
      if (posterior.LogDensity(limit) >= floor) return limit;
      outer = limit;
      break;
    }
    if (posterior.LogDensity(next) < floor) {
      outer = next;
    } else {
      inner = next;
    }
  }
  const auto excess = [&](double u) { return posterior.LogDensity(u) - floor; };
  std::uintmax_t iterations = kMaxEndIterations;
  const auto [lo, hi] = boost::math::tools::toms748_solve(
      excess, std::min(inner, *outer), std::max(inner, *outer),
      boost::math::tools::eps_tolerance<double>(kEndBits), iterations);
  // Either end of the bracket serves; the outer one keeps all of the range.
  return dir < 0 ? lo : hi;
}

// One node of the trapezoid rule: the density scaled by its peak, and the
// moments of H at its beta.
struct Node {
  double weight = 0;
  BetaMoments moments;
};

struct Estimate {
  double z = 0;  // the normaliser, for the convergence test only
  double mean = 0;
  double sd = 0;
};

// The trapezoid estimate from `nodes` at spacing h, the first two of which
// are the ends of the range, with half weight. mean = <E[H | beta]> and
// sd^2 = <Var[H | beta]> + <(E[H | beta] - mean)^2> over the posterior of
// beta, the law of total variance: the same as <E[H^2 | beta]> - mean^2
// without its cancellation. All terms are positive; over at most 4097
// nodes the sums are good to 5e-13.
Estimate Combine(const std::vector<Node>& nodes, double h) {
  double z = 0;
  double first = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const double w = (i < 2 ? 0.5 : 1) * nodes[i].weight;
    z += w;
    first += w * nodes[i].moments.mean;
  }
  const double mean = first / z;
  double second = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const double w = (i < 2 ? 0.5 : 1) * nodes[i].weight;
    const double d = nodes[i].moments.mean - mean;
    second += w * (nodes[i].moments.variance + d * d);
  }
  return {z * h, mean, std::sqrt(second / z)};
}

double RelativeChange(double before, double after) {
  return before == after ? 0 : std::fabs(after - before) / std::fabs(after);
}

}  // namespace

NsbEntropy CalcNsbEntropy(std::span<const int64_t> counts, double alphabet) {
  // Sorted, equal counts make one level; a negative one fails below.
  std::vector<int64_t> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  return CalcNsbEntropy(LevelsOfRuns(sorted, [](int64_t count) { return count; }), alphabet);
}

NsbEntropy CalcNsbEntropy(std::span<const CountLevel> levels, double alphabet) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  double outcomes = 0;
  for (const CountLevel& level : levels) {
    if (level.count < 0 || level.patterns < 0) return {kNaN, kNaN};
    outcomes += static_cast<double>(level.patterns);
  }
  // Written so that a NaN alphabet fails too.
  if (!(alphabet >= outcomes && alphabet <= kNsbMaxAlphabet)) return {kNaN, kNaN};
  // One possible outcome: nothing is uncertain.
  if (alphabet <= 1) return {};

  // The classes of the outcomes seen, by ascending count, equal counts
  // merged.
  std::vector<CountLevel> sorted(levels.begin(), levels.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const CountLevel& a, const CountLevel& b) { return a.count < b.count; });
  std::vector<CountClass> seen;
  double n = 0;
  double observed = 0;
  for (size_t i = 0; i < sorted.size();) {
    int64_t run = 0;
    size_t next = i;
    for (; next < sorted.size() && sorted[next].count == sorted[i].count; ++next) {
      run += sorted[next].patterns;
    }
    if (sorted[i].count > 0 && run > 0) {
      const double count = static_cast<double>(sorted[i].count);
      seen.push_back({count, static_cast<double>(run)});
      n += count * static_cast<double>(run);
      observed += static_cast<double>(run);
    }
    i = next;
  }
  const Posterior posterior(std::move(seen), n, alphabet, alphabet - observed);

  // The coarse scan, then the peak to kPeakBits between the neighbours of
  // the highest scan point.
  std::vector<double> us;
  std::vector<double> logs;
  const double uLow = std::max(std::log(kScanLowKappa / alphabet), kMinLogBeta);
  const double uHigh = std::max(2 * std::log(n + 1), uLow + 2 * kScanStep);
  for (int j = 0;; ++j) {
    const double u = uLow + j * kScanStep;
    if (u > uHigh) break;
    us.push_back(u);
    logs.push_back(posterior.LogDensity(u));
  }
  const size_t best =
      static_cast<size_t>(std::max_element(logs.begin(), logs.end()) - logs.begin());
  const auto [brentU, brentNegLog] = boost::math::tools::brent_find_minima(
      [&](double u) { return -posterior.LogDensity(u); }, us[best == 0 ? 0 : best - 1],
      us[std::min(best + 1, us.size() - 1)], kPeakBits);
  const bool refined = -brentNegLog >= logs[best];
  const double peak = refined ? brentU : us[best];
  const double top = refined ? -brentNegLog : logs[best];
  const double floor = top - kDecay;
  const double uBegin = RangeEnd(posterior, us, logs, peak, floor, -1);
  const double uEnd = RangeEnd(posterior, us, logs, peak, floor, +1);

  const double curvature = (posterior.LogDensity(peak + kCurvatureStep) - 2 * top +
                            posterior.LogDensity(peak - kCurvatureStep)) /
                           (kCurvatureStep * kCurvatureStep);
  const double w = std::clamp(curvature < 0 ? 2 / std::sqrt(-curvature) : 1.0, kMinWidth, kMaxWidth);
  const double tBegin = -std::asinh((peak - uBegin) / w);
  const double tEnd = std::asinh((uEnd - peak) / w);

  // The density is scaled by its peak so that it cannot overflow, and
  // multiplied by du / dt.
  const auto evaluate = [&](double t) {
    const double u = std::clamp(peak + w * std::sinh(t), uBegin, uEnd);
    return Node{std::exp(posterior.LogDensity(u) - top) * w * std::cosh(t),
                posterior.Moments(std::exp(u))};
  };
  std::vector<Node> nodes = {evaluate(tBegin), evaluate(tEnd)};
  int intervals = kInitialIntervals;
  double h = (tEnd - tBegin) / intervals;
  for (int j = 1; j < intervals; ++j) nodes.push_back(evaluate(tBegin + j * h));
  Estimate estimate = Combine(nodes, h);
  double lastChange = std::numeric_limits<double>::infinity();
  for (int halving = 0; halving < kMaxHalvings; ++halving) {
    h /= 2;
    for (int j = 1; j < 2 * intervals; j += 2) nodes.push_back(evaluate(tBegin + j * h));
    intervals *= 2;
    const Estimate finer = Combine(nodes, h);
    const double change = std::max({RelativeChange(estimate.z, finer.z),
                                     RelativeChange(estimate.mean, finer.mean),
                                     RelativeChange(estimate.sd, finer.sd)});
    estimate = finer;
    if (change <= kTolerance) break;
    if (change <= kRoundingLevel && change * kMinGain > lastChange) break;
    lastChange = change;
  }
  return {estimate.mean, estimate.sd};
}

}  // namespace mirvo
