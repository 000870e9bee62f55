/*
 * Fits a Markov chain to a code series, draws new series from it and turns the spread of their
 * entropy estimates into 95% limits. The fit flattens successor counts into parallel arrays that
 * drawing then only reads, by binary search over running counts. The driver fits first, recomputes
 * the series' own estimates, hands the drawing closure to the surrogate runner, and passes each
 * row's slice of the collected values to the bias correction.
 */
#include "analysis/chain_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <boost/math/distributions/normal.hpp>
#include <map>
#include <stdexcept>

#include "analysis/code_unit.h"
#include "analysis/series_analysis.h"

namespace mirvo {

// Needs 0 <= k < N, so at least one window exists and context 0, the first k codes, has a
// successor; Draw relies on this to be able to restart. With k = 1, "aabab" gives a -> a once, a
// -> b twice and b -> a once: begin_ 0, 2, 3; upTo_ 1, 3, 1; leadsTo_ 0, 1, 0.
template <typename Code>
FittedChain<Code>::FittedChain(std::basic_string_view<Code> codes, int k) : k_(k) {
  const size_t n = codes.size();
  if (k < 0 || static_cast<size_t>(k) >= n) throw std::invalid_argument("a chain's order must be below N");
  start_.assign(codes.substr(0, static_cast<size_t>(k)));
  // The contexts as first seen, and for each its successors' counts.
  std::map<std::basic_string<Code>, uint32_t> number;
  std::vector<std::basic_string_view<Code>> contexts;
  const auto id = [&](size_t at) {
    const std::basic_string_view<Code> context = codes.substr(at, static_cast<size_t>(k));
    const auto [it, fresh] = number.emplace(std::basic_string<Code>(context),
                                            static_cast<uint32_t>(contexts.size()));
    if (fresh) contexts.push_back(context);
    return it->second;
  };
  std::vector<std::map<size_t, std::pair<uint64_t, uint32_t>>> successors;
  for (size_t t = 0; t + static_cast<size_t>(k) < n; ++t) {
    const uint32_t from = id(t);
    const uint32_t to = id(t + 1);
    // id(t + 1) may have numbered a new context, so the growth comes before the reference into
    // successors is taken.
    if (successors.size() < contexts.size()) successors.resize(contexts.size());
    auto& entry = successors[from][CodeUnit<Code>::Value(codes[t + static_cast<size_t>(k)])];
    ++entry.first;
    // Context and code together fix the next context, so a repeat writes the same number.
    entry.second = to;
  }
  successors.resize(contexts.size());
  begin_.assign(1, 0);
  for (const auto& next : successors) {
    // The count restarts per context, so the last upTo_ of a range is that context's total. A
    // context without successors leaves an empty range.
    uint64_t running = 0;
    for (const auto& [code, entry] : next) {
      running += entry.first;
      code_.push_back(static_cast<Code>(code));
      upTo_.push_back(running);
      leadsTo_.push_back(entry.second);
    }
    begin_.push_back(static_cast<uint32_t>(code_.size()));
  }
}

template <typename Code>
void FittedChain<Code>::Draw(size_t n, SplitMix64* rng, std::basic_string<Code>* out) const {
  out->assign(start_);
  out->reserve(n);
  uint32_t context = 0;
  while (out->size() < n) {
    if (begin_[context] == begin_[context + 1]) context = 0;  // seen only at the end
    const size_t from = begin_[context], to = begin_[context + 1];
    // In the "aabab" example, context 0 has total 3: u = 0 picks a, u = 1 or 2 picks b, which
    // gives the fitted 1/3 and 2/3.
    const uint64_t u = rng->Below(upTo_[to - 1]);
    // The first successor whose running count passes u.
    const size_t at = static_cast<size_t>(
        std::upper_bound(upTo_.begin() + static_cast<long>(from), upTo_.begin() + static_cast<long>(to), u) -
        upTo_.begin());
    out->push_back(code_[at]);
    context = leadsTo_[at];
  }
}


// Needs at least one estimate, since B divides. A share of one half gives z0 = 0 and the plain
// 2.5% and 97.5% quantiles; a share of 0.84 gives z0 of about 1 and moves both limits up, to about
// 0.51 and 0.9999.
SurrogateRow::Band BiasCorrected(std::span<const double> sorted, double estimate) {
  // z0 from the share of estimates below the series' own (ties half),
  // kept within 1 / (B + 1) of 0 and 1 so that it stays finite.
  const double B = static_cast<double>(sorted.size());
  // For 1, 2, 2, 3 and an estimate of 2, below is 1 and upTo is 3, so the share is (1 + 0.5 * 2) /
  // 4 = 0.5.
  const auto below = std::lower_bound(sorted.begin(), sorted.end(), estimate) - sorted.begin();
  const auto upTo = std::upper_bound(sorted.begin(), sorted.end(), estimate) - sorted.begin();
  double share = (static_cast<double>(below) + 0.5 * static_cast<double>(upTo - below)) / B;
  share = std::clamp(share, 1 / (B + 1), B / (B + 1));
  const boost::math::normal normal;
  const double z0 = boost::math::quantile(normal, share);
  const double z = boost::math::quantile(normal, 0.975);
  return {SortedQuantile(sorted, boost::math::cdf(normal, 2 * z0 - z)),
          SortedQuantile(sorted, boost::math::cdf(normal, 2 * z0 + z))};
}

// Only the lengths C are read from `observed`, and the last row must have the largest, as it
// bounds the analysis that the others index into.
template <typename Code>
BootstrapLimits RunChainBootstrap(std::basic_string_view<Code> codes, int K,
                                  const std::vector<FinalStatsRecord>& observed, int B,
                                  uint64_t seed, int threads, int keep) {
  BootstrapLimits limits;
  limits.B = B;
  limits.seed = seed;
  limits.keep = keep;
  if (observed.empty()) return limits;
  const FittedChain<Code> chain(codes, keep);
  const size_t n = codes.size();
  const SurrogateSource<Code> source = [&chain, n]() -> SurrogateDraw<Code> {
    return [&chain, n](SplitMix64* rng, std::basic_string<Code>* drawn) {
      chain.Draw(n, rng, drawn);
      // A draw may leave out a rare state.
      std::vector<bool> seen(CodeUnit<Code>::kValues, false);
      int distinct = 0;
      for (const Code x : *drawn) {
        if (!seen[CodeUnit<Code>::Value(x)]) {
          seen[CodeUnit<Code>::Value(x)] = true;
          ++distinct;
        }
      }
      return distinct;
    };
  };
  // The series' estimates on the draws' path, every length up to the last.
  const std::vector<FinalStatsRecord> all =
      AnalyseSeries<Code>(codes, K, observed.back().C, nullptr, nullptr, 0);
  std::vector<FinalStatsRecord> same;
  // The record of length C sits at index C - 1.
  for (const FinalStatsRecord& r : observed) same.push_back(all[static_cast<size_t>(r.C - 1)]);
  SurrogateValues values;
  RunDrawnSurrogates<Code>(source, same, B, ~seed, threads, 0, &values);
  // Rows are still returned, one per observed length, but without limits: BiasCorrected cannot
  // take an empty span.
  if (values.B == 0) {
    for (const FinalStatsRecord& r : same) limits.rows.push_back({r.C, std::nullopt, std::nullopt});
    return limits;
  }
  for (size_t i = 0; i < same.size(); ++i) {
    BootstrapRow row;
    const int C = same[i].C;
    row.C = C;
    // Taken from `all`, as `observed` may skip the length before. Hs(0) counts as 0, so at C = 1
    // an Hs of ln 2 gives h = 1 bit.
    const double before = C > 1 ? all[static_cast<size_t>(C) - 2].Hs : 0.0;
    // Values lie row by row, B to a row: with B = 200, row 2 is 400 to 599.
    row.Hs = BiasCorrected(std::span(values.hs).subspan(i * values.B, values.B), same[i].Hs);
    row.h = BiasCorrected(std::span(values.h).subspan(i * values.B, values.B),
                          (same[i].Hs - before) / std::log(2.0));
    limits.rows.push_back(row);
  }
  return limits;
}

// The template bodies are in this source file, so other sources can link only against the code
// types instantiated here.
template class FittedChain<char>;
template class FittedChain<char16_t>;
template BootstrapLimits RunChainBootstrap<char>(std::string_view, int,
                                                 const std::vector<FinalStatsRecord>&, int,
                                                 uint64_t, int, int);
template BootstrapLimits RunChainBootstrap<char16_t>(std::u16string_view, int,
                                                     const std::vector<FinalStatsRecord>&, int,
                                                     uint64_t, int, int);

}  // namespace mirvo
