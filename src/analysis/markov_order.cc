#include "analysis/markov_order.h"

#include <boost/math/special_functions/gamma.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/code_unit.h"
#include "analysis/compensated_sum.h"
#include "analysis/count_levels.h"
#include "analysis/last_window.h"
#include "analysis/pattern_list.h"
#include "analysis/window_groups.h"

namespace mirvo {

namespace {

// Over some windows of one length: the sum of n ln n over their distinct
// patterns, and how many there are.
struct WindowTally {
  double sumNLogN = 0;
  int64_t distinct = 0;
};

// The tally of the windows of length C of `codes` (counted in `compact`)
// but those starting before `skipped` and, with `lastCount`, the last one,
// whose pattern has that count. The windows left out are few (skipped is at
// most the order fitted): each finds its pattern's count among the records
// whose first window starts before it (or it is seen once), and those of
// one pattern are taken out together. The sum over the levels is
// compensated, good to about 3 u of it, as is the change of each pattern
// left out.
template <typename Code>
WindowTally TallyExcept(const CompactList& compact, std::basic_string_view<Code> codes, int C,
                        int skipped, std::optional<int64_t> lastCount) {
  struct Left {
    size_t start = 0;
    int64_t count = 1;
    int64_t windows = 1;
  };
  const auto pattern = [&](size_t j) { return codes.substr(j, static_cast<size_t>(C)); };
  std::vector<Left> left;
  const auto leave = [&](size_t j, int64_t count) {
    for (Left& l : left) {
      if (pattern(l.start) == pattern(j)) {
        ++l.windows;
        return;
      }
    }
    left.push_back({j, count, 1});
  };
  // The records that may hold a window left out: their first window starts
  // before the last one left out.
  std::vector<std::pair<uint64_t, int64_t>> early;  // first window, count
  if (skipped > 0) {
    const CompactList::Level* level = compact.levels.data();
    for (size_t r = 0; r < compact.keys.size(); ++r) {
      while (r >= level->end) ++level;
      const uint64_t first = compact.keys[r].first();
      if (first < static_cast<uint64_t>(skipped)) early.push_back({first, level->count});
    }
  }
  for (int j = 0; j < skipped; ++j) {
    int64_t count = 1;  // unless a record holds it
    for (const auto& [first, n] : early) {
      if (first <= static_cast<uint64_t>(j) && pattern(first) == pattern(static_cast<size_t>(j))) {
        count = n;
        break;
      }
    }
    leave(static_cast<size_t>(j), count);
  }
  if (lastCount) leave(codes.size() - static_cast<size_t>(C), *lastCount);

  WindowTally t;
  CompensatedSum sum;
  AddCountLogs(LevelsOf(compact), &sum);
  t.distinct = static_cast<int64_t>(compact.keys.size()) + compact.omittedSingles;
  const auto nLogN = [](int64_t n) {
    return n > 1 ? static_cast<double>(n) * std::log(static_cast<double>(n)) : 0.0;
  };
  for (const Left& l : left) {
    sum.Add(nLogN(l.count - l.windows) - nLogN(l.count));
    if (l.windows == l.count) --t.distinct;
  }
  t.sumNLogN = sum.value();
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
  {
    std::vector<typename CodeUnit<Code>::Dense> index(CodeUnit<Code>::kValues);
    result.states = IndexCodes<Code>(codes, index.data());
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
  // Counted in the codes from skip - order on, the pairs of order k are
  // every window of length k + 1 but the first order - k, and the contexts
  // of order k + 1 every one but the first order - k - 1 and the last.
  const std::basic_string_view<Code> tail = codes.substr(static_cast<size_t>(skip - order));
  BasicWindowGroups<Code> groups(tail, order + 1);
  LastWindowMatches<Code> lastWindow(tail);
  WindowTally contexts{static_cast<double>(n) * logN, 1};  // order 0: one empty context
  for (int k = 0; k <= order; ++k) {
    // Only the counts are read, and the records of early windows.
    const CompactList compact = groups.CountCompact(k + 1, false);
    const WindowTally pairs = TallyExcept(compact, tail, k + 1, order - k, std::nullopt);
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
    if (k < order) {
      contexts = TallyExcept(compact, tail, k + 1, order - k - 1, lastWindow.Next());
    }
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
