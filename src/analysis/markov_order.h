// How much of the past matters: Markov chains of order 0 .. K fitted by
// maximum likelihood to the same observations, compared by AIC, BIC and
// likelihood-ratio tests.
#ifndef MIRVO_ANALYSIS_MARKOV_ORDER_H_
#define MIRVO_ANALYSIS_MARKOV_ORDER_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvo {

struct MarkovOrderRow {
  int k = 0;                  // order
  double logLikelihood = 0;   // in nats
  int64_t parameters = 0;     // free parameters
  double aic = 0;
  double bic = 0;
  // Against order k - 1 (k >= 1): G = 2 (ll_k - ll_k-1) on df degrees of
  // freedom and its upper chi-square tail; p is empty when df <= 0.
  std::optional<double> G;
  int64_t df = 0;
  std::optional<double> p;
};

struct MarkovOrderSelection {
  int skip = 0;            // L: the first L codes are only context
  int64_t observations = 0;  // n = N - L
  std::vector<MarkovOrderRow> rows;  // k = 0 .. K
  int byBic = 0;
  int byAic = 0;
  // The order before the first k = 1, 2, ... whose G test is not
  // significant at 5%; K when every test is.
  int byLikelihoodRatio = 0;
};

// Significance level of the likelihood-ratio choice.
inline constexpr double kOrderTestLevel = 0.05;

// Fits orders 0 .. order to the codes after the first `skip` ones, each
// predicted from the k codes before it (order >= 1, skip >= order, and
// skip < codes.size()).
MarkovOrderSelection SelectMarkovOrder(std::string_view codes, int order, int skip);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_MARKOV_ORDER_H_
