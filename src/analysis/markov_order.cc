#include "analysis/markov_order.h"

#include <boost/math/special_functions/gamma.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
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

// What a tally reads of one length's counts: the levels, the distinct
// patterns, and the records whose first window starts before some bound
// (first window, count).
struct TallyCounts {
  std::vector<CountLevel> levels;
  int64_t distinct = 0;
  std::vector<std::pair<uint64_t, int64_t>> early;
};

TallyCounts CountsOf(const CompactList& compact, uint64_t earlyBefore) {
  TallyCounts c;
  c.levels = LevelsOf(compact);
  c.distinct = static_cast<int64_t>(compact.keys.size()) + compact.omittedSingles;
  if (earlyBefore > 0) {
    const CompactList::Level* level = compact.levels.data();
    for (size_t r = 0; r < compact.keys.size(); ++r) {
      while (r >= level->end) ++level;
      const uint64_t first = compact.keys[r].first();
      if (first < earlyBefore) c.early.push_back({first, level->count});
    }
  }
  return c;
}

TallyCounts CountsOf(const PatternList& list, uint64_t earlyBefore) {
  TallyCounts c;
  c.levels = LevelsOf(list);
  c.distinct = static_cast<int64_t>(list.records.size()) + list.omittedSingles;
  for (size_t r = 0; r < list.records.size() && earlyBefore > 0; ++r) {
    const uint64_t first = static_cast<uint64_t>(list.records[r].offset);
    if (first < earlyBefore) c.early.push_back({first, list.records[r].count});
  }
  return c;
}

// The tally of the windows of length C of `codes` (whose counts are
// `counts`, early records those before `skipped`) but those starting
// before `skipped` and, with `lastCount`, the last one, whose pattern has
// that count. The windows left out are few (skipped is at most the skip
// asked for): each finds its pattern's count among the records whose first
// window starts before it (or it is seen once), and those of one pattern
// are taken out together. The sum over the levels is compensated, good to
// about 3 u of it, as is the change of each pattern left out.
template <typename Code>
WindowTally TallyExcept(const TallyCounts& counts, std::basic_string_view<Code> codes, int C,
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
  for (int j = 0; j < skipped; ++j) {
    int64_t count = 1;  // unless a record holds it
    for (const auto& [first, n] : counts.early) {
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
  AddCountLogs(counts.levels, &sum);
  t.distinct = counts.distinct;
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
struct MarkovOrderFits<Code>::State {
  std::basic_string_view<Code> counted;  // the codes from `from` on
  size_t from = 0;
  int order = 0;
  // The codes counted before the first observation.
  int lead = 0;
  double K = 0;
  int64_t n = 0;
  double logN = 0;
  MarkovOrderSelection result;
  std::optional<LastWindowMatches<Code>> lastWindow;
  // The contexts of the order to be fitted next.
  WindowTally contexts;
  int k = 0;  // that order; its pairs are windows of length k + 1
};

template <typename Code>
MarkovOrderFits<Code>::MarkovOrderFits(std::basic_string_view<Code> codes, int order, int skip,
                                       ParameterCount count, std::optional<size_t> from)
    : state_(std::make_unique<State>()) {
  State& st = *state_;
  const int N = static_cast<int>(codes.size());
  MarkovOrderSelection& result = st.result;
  result.skip = skip;
  result.count = count;
  {
    std::vector<typename CodeUnit<Code>::Dense> index(CodeUnit<Code>::kValues);
    result.states = IndexCodes<Code>(codes, index.data());
  }
  st.K = result.states;
  const double K = st.K;
  st.n = N - skip;
  result.observations = st.n;
  st.logN = std::log(static_cast<double>(st.n));
  result.requested = order;
  // Each order counts the series once more: orders no fit can support are
  // not counted at all.
  st.order = SupportedOrder(order, K, st.n);
  // The observation at t (skip <= t < N) with its k codes before it is the
  // window of length k + 1 starting at t - k; its context is the window of
  // length k at the same start. So the pairs of order k are the windows of
  // length k + 1 starting in [skip - k, N - k - 1], and the contexts of
  // order k + 1 the windows of length k + 1 starting in [skip - k - 1,
  // N - k - 2]. The likelihood of order k (Berchtold and Raftery 2002,
  // Statistical Science 17(3), eq. 1 with maximum-likelihood transition
  // probabilities n(c, s) / n(c)) is sum n(c, s) ln n(c, s) - sum n(c) ln n(c).
  // Counted in the codes from `from` on, lead = skip - from codes before the
  // first observation, the pairs of order k are every window of length
  // k + 1 but the first lead - k, and the contexts of order k + 1 every one
  // but the first lead - k - 1 and the last.
  st.from = from.value_or(static_cast<size_t>(skip - st.order));
  st.lead = skip - static_cast<int>(st.from);
  st.counted = codes.substr(st.from);
  st.lastWindow.emplace(st.counted);
  st.contexts = {static_cast<double>(st.n) * st.logN, 1};  // order 0: one empty context
}

template <typename Code>
MarkovOrderFits<Code>::~MarkovOrderFits() = default;

template <typename Code>
int MarkovOrderFits<Code>::order() const {
  return state_->order;
}

template <typename Code>
size_t MarkovOrderFits<Code>::from() const {
  return state_->from;
}

template <typename Code>
int MarkovOrderFits<Code>::next() const {
  return state_->k + 1;
}

namespace {

// One order's row from its pairs and contexts.
MarkovOrderRow FitRow(int k, const WindowTally& pairs, const WindowTally& contexts, double K,
                      int64_t n, ParameterCount count, const std::vector<MarkovOrderRow>& before) {
  // Free parameters: one distribution over K states, less one for the
  // probabilities summing to one, per possible context; or per context
  // seen, over the successors seen.
  const double parameters = count == ParameterCount::kFull
                                ? std::pow(K, k) * (K - 1)
                                : static_cast<double>(pairs.distinct - contexts.distinct);
  return OrderRow(k, pairs.sumNLogN - contexts.sumNLogN, parameters, n,
                  before.empty() ? nullptr : &before.back());
}

// The order st->k fitted from the counts of length k + 1.
template <typename Code>
void AddLength(typename MarkovOrderFits<Code>::State* st, const TallyCounts& counts) {
  const int k = st->k;
  if (k > st->order) throw std::logic_error("MarkovOrderFits: more lengths than the fits need");
  const WindowTally pairs = TallyExcept(counts, st->counted, k + 1, st->lead - k, std::nullopt);
  st->result.rows.push_back(
      FitRow(k, pairs, st->contexts, st->K, st->n, st->result.count, st->result.rows));
  if (k < st->order) {
    st->contexts = TallyExcept(counts, st->counted, k + 1, st->lead - k - 1, st->lastWindow->Next());
  }
  ++st->k;
}

}  // namespace

MarkovOrderRow OrderRow(int k, double logLikelihood, double parameters, int64_t n,
                        const MarkovOrderRow* before) {
  MarkovOrderRow row;
  row.k = k;
  row.logLikelihood = logLikelihood;
  row.parameters = parameters;
  const double logN = std::log(static_cast<double>(n));
  // Akaike (1974), Schwarz (1978) and Hannan and Quinn (1979, JRSS B
  // 41:190) criteria; the smallest wins.
  row.aic = -2 * row.logLikelihood + 2.0 * row.parameters;
  row.bic = -2 * row.logLikelihood + row.parameters * logN;
  // ln ln n is a penalty only past n = e: below 3 observations HQC is
  // undefined (NaN, never chosen).
  row.hqc = n >= 3 ? -2 * row.logLikelihood + 2.0 * row.parameters * std::log(logN)
                   : std::numeric_limits<double>::quiet_NaN();
  if (k >= 1 && before != nullptr) {
    // Nested models on the same observations: G >= 0 but for rounding.
    row.G = std::max(0.0, 2 * (row.logLikelihood - before->logLikelihood));
    row.df = std::max(0.0, row.parameters - before->parameters);
    // Wilks (1938): G is asymptotically chi-square with df degrees of
    // freedom; its upper tail Q(df / 2, G / 2) taken directly.
    if (row.df > 0 && std::isfinite(row.df)) row.p = boost::math::gamma_q(row.df / 2, *row.G / 2);
  }
  return row;
}

void ChooseOrders(MarkovOrderSelection* result) {
  for (const MarkovOrderRow& row : result->rows) {
    if (row.bic < result->rows[static_cast<size_t>(result->byBic)].bic) result->byBic = row.k;
    if (row.aic < result->rows[static_cast<size_t>(result->byAic)].aic) result->byAic = row.k;
    if (row.hqc < result->rows[static_cast<size_t>(result->byHqc)].hqc) result->byHqc = row.k;
  }
  result->byLikelihoodRatio = result->largest();
  for (const MarkovOrderRow& row : result->rows) {
    if (row.k >= 1 && !(row.p && *row.p < kOrderTestLevel)) {
      result->byLikelihoodRatio = row.k - 1;
      break;
    }
  }
}

int SupportedOrder(int order, double K, int64_t n) {
  int supported = 1;
  while (K >= 2 && supported < order &&
         std::pow(K, supported + 1) * (K - 1) <= static_cast<double>(n)) {
    ++supported;
  }
  return std::min(order, supported);
}

template <typename Code>
MarkovOrderSelection MarkovOrderFits<Code>::Finish() {
  State& st = *state_;
  if (st.k != st.order + 1) throw std::logic_error("MarkovOrderFits: lengths missing");
  ChooseOrders(&st.result);
  return std::move(st.result);
}

template <typename Code>
MarkovOrderSelection SelectMarkovOrder(std::basic_string_view<Code> codes, int order, int skip,
                                       ParameterCount count) {
  MarkovOrderFits<Code> fits(codes, order, skip, count);
  BasicWindowGroups<Code> groups(codes.substr(fits.from()), fits.lengths());
  for (int C = 1; C <= fits.lengths(); ++C) {
    // Only the counts are read, and the records of early windows.
    fits.Add(groups.CountCompact(C, false));
  }
  return fits.Finish();
}

template <typename Code>
void MarkovOrderFits<Code>::Take(const PatternList* list, const CompactList* compact) {
  if (next() > lengths()) return;
  if (list) {
    Add(*list);
  } else {
    Add(*compact);
  }
}

template <typename Code>
void MarkovOrderFits<Code>::Add(const PatternList& list) {
  State& st = *state_;
  AddLength<Code>(&st, CountsOf(list, static_cast<uint64_t>(std::max(st.lead - st.k, 0))));
}

template <typename Code>
void MarkovOrderFits<Code>::Add(const CompactList& compact) {
  State& st = *state_;
  AddLength<Code>(&st, CountsOf(compact, static_cast<uint64_t>(std::max(st.lead - st.k, 0))));
}
template class MarkovOrderFits<char>;
template class MarkovOrderFits<char16_t>;
template MarkovOrderSelection SelectMarkovOrder<char>(std::string_view, int, int, ParameterCount);
template MarkovOrderSelection SelectMarkovOrder<char16_t>(std::u16string_view, int, int,
                                                          ParameterCount);

}  // namespace mirvo
