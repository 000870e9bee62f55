// How much of the past matters: Markov chains of order 0 .. K fitted by
// maximum likelihood to the same observations, compared by AIC, BIC, HQC
// and likelihood-ratio tests.
#ifndef MIRVO_ANALYSIS_MARKOV_ORDER_H_
#define MIRVO_ANALYSIS_MARKOV_ORDER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/pattern_list.h"

namespace mirvo {

// How the free parameters of a chain of order k are counted.
enum class ParameterCount {
  // K^k (K - 1), K the number of states of the series: every context may
  // be followed by every state (Tong 1975, Technometrics 17:485; Katz 1981,
  // Technometrics 23:243). The likelihood-ratio test of k against k - 1
  // then has K^(k-1) (K - 1)^2 degrees of freedom (Anderson and Goodman
  // 1957, Ann. Math. Statist. 28:89).
  kFull,
  // The distinct successors of each context seen, less one per context:
  // the count of Berchtold and Raftery (2002), Statistical Science 17:328.
  // Sparse contexts add no parameters, so it favours high orders.
  kObserved,
};

struct MarkovOrderRow {
  int k = 0;                 // order
  double logLikelihood = 0;  // in nats
  // Free parameters; a double, as K^k (K - 1) passes 64 bits at long
  // orders (exact up to 2^53).
  double parameters = 0;
  double aic = 0;
  double bic = 0;
  double hqc = 0;
  // Against order k - 1 (k >= 1): G = 2 (ll_k - ll_k-1) on df degrees of
  // freedom and its upper chi-square tail; p is empty when df = 0. df is
  // never negative: under the observed count a drop in parameters gives 0.
  std::optional<double> G;
  double df = 0;
  std::optional<double> p;
};

// The test, for one order, that the series of a pool follow one chain.
struct HomogeneityRow {
  int k = 0;
  double G = 0;
  double df = 0;
  std::optional<double> p;  // empty when df = 0
};

struct MarkovOrderSelection {
  int skip = 0;            // L: the first L codes are only context
  int64_t observations = 0;  // n = N - L
  std::vector<MarkovOrderRow> rows;  // k = 0 .. K
  ParameterCount count = ParameterCount::kFull;
  int states = 0;  // K of the parameter count: distinct codes of the series
  // The order asked for; the search stops below it (at rows.back().k)
  // where a chain of a higher order would have more parameters, K^k (K-1),
  // than there are observations, or (one state) at order 1.
  int requested = 0;
  int byBic = 0;
  int byAic = 0;
  int byHqc = 0;
  // The order before the first k = 1, 2, ... whose G test is not
  // significant at 5%; K when every test is.
  int byLikelihoodRatio = 0;
  // Of a pool of two series or more: per order, the test that they follow
  // one chain (markov_segments.h); empty otherwise.
  std::vector<HomogeneityRow> homogeneity;
  int series = 0;  // the series of that pool
  int largest() const { return rows.empty() ? 0 : rows.back().k; }
  // Whether some criterion chose the largest order searched, which a longer
  // search might have passed.
  bool atLimit() const {
    const int K = largest();
    return byBic == K || byAic == K || byHqc == K || byLikelihoodRatio == K;
  }
};

// Significance level of the likelihood-ratio choice.
inline constexpr double kOrderTestLevel = 0.05;

// The row of order k from its log-likelihood (nats) and free parameters on
// n observations: AIC, BIC, HQC and, against `before` (order k - 1), G, df
// and p.
MarkovOrderRow OrderRow(int k, double logLikelihood, double parameters, int64_t n,
                        const MarkovOrderRow* before);
// The orders each criterion and the likelihood-ratio tests choose from the
// rows.
void ChooseOrders(MarkovOrderSelection* result);
// The highest order up to `order` whose K^k (K - 1) parameters n
// observations support (at least 1).
int SupportedOrder(int order, double K, int64_t n);

// Fits orders 0 .. order to the codes after the first `skip` ones, each
// predicted from the k codes before it (order >= 1, skip >= order, and
// skip < codes.size()), up to the largest order the observations support.
// The fits read the counts of the lengths 1 .. lengths() of the codes
// from `from` on (at most skip - order() for the order fitted; without it,
// exactly that, the fewest codes the fits need): handed over one length at
// a time, in turn, from a count made for something else (the analysis of
// the whole series, from = 0) or from one of their own (SelectMarkovOrder).
// A count from earlier codes on leaves more windows out, one at a time: a
// few, or it costs. The codes must outlive the fits.
template <typename Code>
class MarkovOrderFits {
 public:
  MarkovOrderFits(std::basic_string_view<Code> codes, int order, int skip, ParameterCount count,
                  std::optional<size_t> from = std::nullopt);
  ~MarkovOrderFits();
  MarkovOrderFits(const MarkovOrderFits&) = delete;
  MarkovOrderFits& operator=(const MarkovOrderFits&) = delete;
  // The order fitted: the one asked for, or less where the observations
  // support no more.
  int order() const;
  // The lengths whose counts the fits need: 1 .. order() + 1.
  int lengths() const { return order() + 1; }
  // Where the codes counted begin.
  size_t from() const;
  // The length handed over next (1 first).
  int next() const;
  // The counts of length next(), as a list whole or compact (patterns seen
  // once left out), of the codes from `from` on.
  void Add(const PatternList& list);
  void Add(const CompactList& compact);
  // Add for a count that goes on past lengths(): a length the fits do not
  // need is passed by. One of the two is given.
  void Take(const PatternList* list, const CompactList* compact);
  // Once every length is in: the fits and the orders chosen.
  MarkovOrderSelection Finish();

  struct State;  // opaque

 private:
  std::unique_ptr<State> state_;
};

template <typename Code>
MarkovOrderSelection SelectMarkovOrder(std::basic_string_view<Code> codes, int order, int skip,
                                       ParameterCount count = ParameterCount::kFull);
inline MarkovOrderSelection SelectMarkovOrder(std::string_view codes, int order, int skip,
                                              ParameterCount count = ParameterCount::kFull) {
  return SelectMarkovOrder<char>(codes, order, skip, count);
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_MARKOV_ORDER_H_
