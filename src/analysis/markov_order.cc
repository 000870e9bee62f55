#include "analysis/markov_order.h"

#include <boost/math/special_functions/gamma.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analysis/pattern_list.h"
#include "analysis/class_counter.h"

namespace mirvo {

namespace {

// Over the windows of the current length that start in [first, last]:
// the sum of n ln n over their distinct patterns, and how many there are.
struct WindowTally {
  double sumNLogN = 0;
  int64_t distinct = 0;
};

template <typename Code>
WindowTally Tally(const BasicPatternCounter<Code>& counter, int first, int last,
                  std::vector<int32_t>* counts) {
  WindowTally t;
  for (int j = first; j <= last; ++j) ++(*counts)[static_cast<size_t>(counter.ClassAt(j))];
  for (int j = first; j <= last; ++j) {
    int32_t& n = (*counts)[static_cast<size_t>(counter.ClassAt(j))];
    if (n == 0) continue;  // already taken
    t.sumNLogN += n * std::log(static_cast<double>(n));
    ++t.distinct;
    n = 0;
  }
  return t;
}

}  // namespace

template <typename Code>
MarkovOrderSelection SelectMarkovOrder(std::basic_string_view<Code> codes, int order, int skip,
                                       ParameterCount count) {
  const int N = static_cast<int>(codes.size());
  MarkovOrderSelection result;
  result.skip = skip;
  result.count = count;
  std::array<bool, 256> seen{};
  for (const char ch : codes) {
    if (!seen[static_cast<unsigned char>(ch)]) ++result.states;
    seen[static_cast<unsigned char>(ch)] = true;
  }
  const double K = result.states;
  const int64_t n = N - skip;
  result.observations = n;
  const double logN = std::log(static_cast<double>(n));
  result.requested = order;
  // Each order counts the series once more: orders no fit can support are
  // not counted at all.
  int supported = 1;
  while (K >= 2 && supported < order &&
         std::pow(K, supported + 1) * (K - 1) <= static_cast<double>(n)) {
    ++supported;
  }
  order = std::min(order, supported);

  // The observation at t (skip <= t < N) with its k codes before it is the
  // window of length k + 1 starting at t - k; its context is the window of
  // length k at the same start. So the pairs of order k are the windows of
  // length k + 1 starting in [skip - k, N - k - 1], and the contexts of
  // order k + 1 the windows of length k + 1 starting in [skip - k - 1,
  // N - k - 2]. The likelihood of order k (Berchtold and Raftery 2002,
  // Statistical Science 17(3), eq. 1 with maximum-likelihood transition
  // probabilities n(c, s) / n(c)) is sum n(c, s) ln n(c, s) - sum n(c) ln n(c).
  BasicPatternCounter<Code> counter(codes);
  PatternList list;
  std::vector<int32_t> counts(codes.size(), 0);
  WindowTally contexts{static_cast<double>(n) * logN, 1};  // order 0: one empty context
  for (int k = 0; k <= order; ++k) {
    CountPatterns(counter, k + 1, &list, /*keepSingles=*/false);
    const WindowTally pairs = Tally(counter, skip - k, N - k - 1, &counts);
    MarkovOrderRow row;
    row.k = k;
    row.logLikelihood = pairs.sumNLogN - contexts.sumNLogN;
    // Free parameters: one distribution over K states, less one for the
    // probabilities summing to one, per possible context; or per context
    // seen, over the successors seen.
    row.parameters = count == ParameterCount::kFull
                         ? std::pow(K, k) * (K - 1)
                         : static_cast<double>(pairs.distinct - contexts.distinct);
    // Akaike (1974), Schwarz (1978) and Hannan and Quinn (1979, JRSS B
    // 41:190) criteria; the smallest wins.
    row.aic = -2 * row.logLikelihood + 2.0 * row.parameters;
    row.bic = -2 * row.logLikelihood + row.parameters * logN;
    // ln ln n is a penalty only past n = e: below 3 observations HQC is
    // undefined (NaN, never chosen).
    row.hqc = n >= 3 ? -2 * row.logLikelihood + 2.0 * row.parameters * std::log(logN)
                     : std::numeric_limits<double>::quiet_NaN();
    if (k >= 1) {
      const MarkovOrderRow& before = result.rows.back();
      // Nested models on the same observations: G >= 0 but for rounding.
      row.G = std::max(0.0, 2 * (row.logLikelihood - before.logLikelihood));
      row.df = std::max(0.0, row.parameters - before.parameters);
      // Wilks (1938): G is asymptotically chi-square with df degrees of
      // freedom; its upper tail Q(df / 2, G / 2) taken directly.
      if (row.df > 0 && std::isfinite(row.df)) row.p = boost::math::gamma_q(row.df / 2, *row.G / 2);
    }
    result.rows.push_back(row);
    if (k < order) contexts = Tally(counter, skip - k - 1, N - k - 2, &counts);
  }
  for (const MarkovOrderRow& row : result.rows) {
    if (row.bic < result.rows[static_cast<size_t>(result.byBic)].bic) result.byBic = row.k;
    if (row.aic < result.rows[static_cast<size_t>(result.byAic)].aic) result.byAic = row.k;
    if (row.hqc < result.rows[static_cast<size_t>(result.byHqc)].hqc) result.byHqc = row.k;
  }
  result.byLikelihoodRatio = order;
  for (const MarkovOrderRow& row : result.rows) {
    if (row.k >= 1 && !(row.p && *row.p < kOrderTestLevel)) {
      result.byLikelihoodRatio = row.k - 1;
      break;
    }
  }
  return result;
}

template MarkovOrderSelection SelectMarkovOrder<char>(std::string_view, int, int, ParameterCount);
template MarkovOrderSelection SelectMarkovOrder<char16_t>(std::u16string_view, int, int,
                                                          ParameterCount);

}  // namespace mirvo
