#include "analysis/surrogates.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <optional>
#include <span>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "analysis/compensated_sum.h"
#include "analysis/klet_shuffle.h"
#include "analysis/pattern_stats.h"
#include "base/random.h"
#include "analysis/series_analysis.h"
#include "base/cancel.h"
#include "base/progress.h"
#include "input/measured_values.h"

namespace mirvo {

// Named, not anonymous: the templates below have external linkage.
namespace surrogate_detail {

// How many surrogates were at least as extreme, per length.
struct Exceedances {
  std::vector<int64_t> hs, htLow, htHigh, chi2;
  explicit Exceedances(size_t lengths)
      : hs(lengths), htLow(lengths), htHigh(lengths), chi2(lengths) {}
};

// The values of every surrogate, by row and surrogate number, for the
// quantiles: each block writes only its own surrogates' slots.
struct BandValues {
  size_t B = 0;
  std::vector<double> hs, h, chi2;  // [row * B + b]
};

template <typename Code>
void RunRange(const SurrogateDraw<Code>& draw, const std::vector<FinalStatsRecord>& observed,
              int firstB, int lastB, uint64_t seed, int sameCountsUpTo, Exceedances* out,
              BandValues* band, ProgressMeter* meter) {
  const int c = observed.back().C;
  std::basic_string<Code> shuffled;
  for (int b = firstB; b < lastB; ++b) {
    ThrowIfCancelled();
    SplitMix64 rng = SurrogateStream(seed, static_cast<uint64_t>(b));
    const int K = draw(&rng, &shuffled);
    const std::vector<FinalStatsRecord> rows =
        AnalyseSeries<Code>(shuffled, K, c, nullptr, nullptr, 0);
    for (size_t i = 0; i < observed.size(); ++i) {
      const size_t C = static_cast<size_t>(observed[i].C);
      const FinalStatsRecord& s = rows[C - 1];
      const bool same = static_cast<int>(C) <= sameCountsUpTo;
      out->hs[i] += same || s.Hs <= observed[i].Hs ? 1 : 0;
      out->htLow[i] += s.Ht <= observed[i].Ht ? 1 : 0;
      out->htHigh[i] += s.Ht >= observed[i].Ht ? 1 : 0;
      out->chi2[i] += same || s.chi2 >= observed[i].chi2 ? 1 : 0;
      if (band->B > 0) {
        const size_t at = i * band->B + static_cast<size_t>(b);
        band->hs[at] = s.Hs;
        band->h[at] = (s.Hs - (C > 1 ? rows[C - 2].Hs : 0.0)) / kLn2;
        band->chi2[at] = s.chi2;
      }
    }
    if (meter != nullptr) meter->Step();
  }
}

// The rows of the lengths of `observed` computed again on the surrogates'
// path (AnalyseSeries on their code type, no lists kept), so that a
// surrogate is compared with values summed as its own are.
template <typename Code>
std::vector<FinalStatsRecord> OnSurrogatePath(std::basic_string_view<Code> codes, int K,
                                              const std::vector<FinalStatsRecord>& observed) {
  std::vector<FinalStatsRecord> same;
  if (observed.empty()) return same;
  const std::vector<FinalStatsRecord> all =
      AnalyseSeries<Code>(codes, K, observed.back().C, nullptr, nullptr, 0);
  for (const FinalStatsRecord& r : observed) same.push_back(all[static_cast<size_t>(r.C - 1)]);
  return same;
}

// The 2.5% and 97.5% quantiles of `values` (reordered).
SurrogateRow::Band Quantiles(std::span<double> values) {
  std::sort(values.begin(), values.end());
  return {SortedQuantile(values, 0.025), SortedQuantile(values, 0.975)};
}

// The single-step maxT p of FamilywiseP over `rows` rows of the series'
// values `observed` and the surrogates' `values` ([row * B + b]); `low`:
// a low value is extreme. Rows up to `skipUpTo` (C) take no part. None
// where no row varies.
std::optional<double> MaxTP(const std::vector<FinalStatsRecord>& observedRows,
                            double FinalStatsRecord::*stat, const std::vector<double>& values,
                            size_t B, bool low, int skipUpTo) {
  std::vector<double> most(B + 1, -std::numeric_limits<double>::infinity());
  bool any = false;
  for (size_t i = 0; i < observedRows.size(); ++i) {
    if (observedRows[i].C <= skipUpTo) continue;
    const double x0 = observedRows[i].*stat;
    const std::span<const double> row(values.data() + i * B, B);
    CompensatedSum sum;
    sum.Add(x0);
    for (const double x : row) sum.Add(x);
    const double mean = sum.value() / static_cast<double>(B + 1);
    CompensatedSum squares;
    squares.Add((x0 - mean) * (x0 - mean));
    for (const double x : row) squares.Add((x - mean) * (x - mean));
    const double sd = std::sqrt(squares.value() / static_cast<double>(B + 1));
    if (!(sd > 0) || !std::isfinite(sd)) continue;
    any = true;
    const auto z = [&](double x) { return (low ? mean - x : x - mean) / sd; };
    most[B] = std::max(most[B], z(x0));
    for (size_t b = 0; b < B; ++b) most[b] = std::max(most[b], z(row[b]));
  }
  if (!any) return std::nullopt;
  int64_t atLeast = 0;
  for (size_t b = 0; b < B; ++b) atLeast += most[b] >= most[B] ? 1 : 0;
  return (1.0 + static_cast<double>(atLeast)) / (static_cast<double>(B) + 1);
}

}  // namespace surrogate_detail

using namespace surrogate_detail;

double SortedQuantile(std::span<const double> sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const size_t lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}


template <typename Code>
SurrogateTests RunSurrogates(std::basic_string_view<Code> codes, int K,
                             const std::vector<FinalStatsRecord>& observed, int B, uint64_t seed,
                             int threads, int keep) {
  std::optional<BasicKletShuffle<Code>> klet;
  if (keep > 0 && !observed.empty()) klet.emplace(codes, keep);
  const BasicKletShuffle<Code>* kept = klet ? &*klet : nullptr;
  const SurrogateSource<Code> source = [codes, K, kept]() -> SurrogateDraw<Code> {
    return [codes, K, kept](SplitMix64* rng, std::basic_string<Code>* shuffled) {
      if (kept != nullptr) {
        kept->Draw(rng, shuffled);
      } else {
        shuffled->assign(codes);
        Shuffle(shuffled, rng);
      }
      return K;
    };
  };
  // A permutation keeps the counts of the codes, and -keep k those of every
  // pattern of k + 1 codes.
  SurrogateTests result = RunDrawnSurrogates<Code>(
      source, OnSurrogatePath<Code>(codes, K, observed), B, seed, threads, keep + 1);
  result.keep = keep;
  return result;
}

// From this many codes on a series counts on threads of its own (the sort
// of the windows and the splits of the counter, on up to eight): its
// surrogates run two at a time.
constexpr int64_t kLongSurrogateCodes = int64_t{1} << 20;
constexpr int kLongSurrogateWorkers = 2;

template <typename Code>
SurrogateTests RunDrawnSurrogates(const SurrogateSource<Code>& source,
                                  const std::vector<FinalStatsRecord>& observed, int B,
                                  uint64_t seed, int threads, int sameCountsUpTo,
                                  SurrogateValues* values) {
  SurrogateTests result;
  result.B = B;
  result.seed = seed;
  if (observed.empty()) return result;
  BandValues band;
  if (static_cast<int64_t>(B) * static_cast<int64_t>(observed.size()) <= kMaxBandValues) {
    band.B = static_cast<size_t>(B);
    const size_t size = band.B * observed.size();
    band.hs.resize(size);
    band.h.resize(size);
    band.chi2.resize(size);
  }
  // A surrogate of a long series takes about the memory of the series'
  // own analysis, whose counting runs on threads of its own: from
  // kLongSurrogateCodes codes on, only kLongSurrogateWorkers surrogates are
  // analysed at once, so memory stays a few times the plain run's and the
  // cores stay busy.
  const int64_t codes = observed.front().nStar + observed.front().C - 1;
  const int most = codes >= kLongSurrogateCodes ? kLongSurrogateWorkers : threads;
  const int workers = std::max(1, std::min({threads, B, most}));
  std::vector<Exceedances> parts(static_cast<size_t>(workers), Exceedances(observed.size()));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
  // Blocks whose thread could not be started (the system is short of
  // threads or memory) run here after the others: each surrogate has its
  // own stream, so where a block runs changes nothing.
  std::vector<int> inline_;
  // The workers stop with the run that started them.
  const CancelToken* token = tCancelToken;
  ProgressMeter* meter = tProgress;
  const bool wide = WideStatsEverywhere();
  BeginProgress("surrogates", B);
  const auto block = [&](int w) {
    const ScopedCancelToken scoped(token);
    // The surrogates' statistics are summed as the series' are.
    const ScopedWideStats sameWidth(wide);
    // A surrogate's own analysis says nothing; each one done is a step.
    const ScopedProgress quiet(nullptr);
    const int first = static_cast<int>(static_cast<int64_t>(B) * w / workers);
    const int last = static_cast<int>(static_cast<int64_t>(B) * (w + 1) / workers);
    try {
      const SurrogateDraw<Code> draw = source();
      RunRange<Code>(draw, observed, first, last, seed, sameCountsUpTo,
                     &parts[static_cast<size_t>(w)], &band, meter);
    } catch (...) {
      failures[static_cast<size_t>(w)] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (int w = 0; w < workers; ++w) {
      // Contiguous blocks of surrogates; the counts are integer sums, so
      // the split changes nothing.
      try {
        pool.emplace_back([&block, w] { block(w); });
      } catch (const std::system_error&) {
        inline_.push_back(w);
      }
    }
    for (const int w : inline_) block(w);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // Before the quantiles, which sort each row's values and so part them
  // from the surrogate they came from.
  if (band.B > 0) {
    const std::optional<double> hs =
        MaxTP(observed, &FinalStatsRecord::Hs, band.hs, band.B, true, sameCountsUpTo);
    const std::optional<double> chi2 =
        MaxTP(observed, &FinalStatsRecord::chi2, band.chi2, band.B, false, sameCountsUpTo);
    if (hs && chi2) result.familywise = FamilywiseP{*hs, *chi2};
  }
  const double denominator = static_cast<double>(B) + 1;
  for (size_t i = 0; i < observed.size(); ++i) {
    int64_t hs = 0, htLow = 0, htHigh = 0, chi2 = 0;
    for (const Exceedances& part : parts) {
      hs += part.hs[i];
      htLow += part.htLow[i];
      htHigh += part.htHigh[i];
      chi2 += part.chi2[i];
    }
    const double pHt =
        std::min(1.0, 2 * (1.0 + static_cast<double>(std::min(htLow, htHigh))) / denominator);
    SurrogateRow row;
    row.C = observed[i].C;
    row.pHs = (1.0 + static_cast<double>(hs)) / denominator;
    row.pHt = pHt;
    row.pChi2 = (1.0 + static_cast<double>(chi2)) / denominator;
    if (band.B > 0) {
      const size_t from = i * band.B;
      row.Hs = Quantiles(std::span(band.hs).subspan(from, band.B));
      row.h = Quantiles(std::span(band.h).subspan(from, band.B));
      row.chi2 = Quantiles(std::span(band.chi2).subspan(from, band.B));
    }
    result.rows.push_back(row);
  }
  if (values != nullptr && band.B > 0) {
    // Each row's values were put in order by Quantiles.
    values->B = band.B;
    values->hs = std::move(band.hs);
    values->h = std::move(band.h);
  }
  return result;
}

namespace {

template <typename Code>
SurrogateTests OrdinalSurrogatesOf(std::span<const double> values, int m, int delay,
                                   const std::vector<FinalStatsRecord>& observed, int B,
                                   uint64_t seed, int threads) {
  if (observed.empty()) return RunDrawnSurrogates<Code>({}, observed, B, seed, threads);
  // The series' rows again on the surrogates' path: their code type, and
  // with it the precision of their sums.
  OrdinalCoder coder(m, delay);
  std::basic_string<Code> codes;
  const int K = coder.Encode<Code>(values, &codes);
  const std::vector<FinalStatsRecord> same =
      OnSurrogatePath<Code>(std::basic_string_view<Code>(codes), K, observed);
  const SurrogateSource<Code> source = [values, m, delay]() -> SurrogateDraw<Code> {
    auto coder = std::make_shared<OrdinalCoder>(m, delay);
    auto shuffled = std::make_shared<std::vector<double>>();
    return [values, coder, shuffled](SplitMix64* rng, std::basic_string<Code>* codes) {
      shuffled->assign(values.begin(), values.end());
      Shuffle(shuffled.get(), rng);
      return coder->Encode<Code>(*shuffled, codes);
    };
  };
  SurrogateTests result = RunDrawnSurrogates<Code>(source, same, B, seed, threads);
  result.values = true;
  return result;
}

}  // namespace

SurrogateTests RunOrdinalSurrogates(std::span<const double> values, int m, int delay,
                                    const std::vector<FinalStatsRecord>& observed, int B,
                                    uint64_t seed, int threads) {
  // Letters hold the m! <= 24 patterns of m <= 4.
  return m <= 4 ? OrdinalSurrogatesOf<char>(values, m, delay, observed, B, seed, threads)
                : OrdinalSurrogatesOf<char16_t>(values, m, delay, observed, B, seed, threads);
}

template SurrogateTests RunSurrogates<char>(std::string_view, int,
                                           const std::vector<FinalStatsRecord>&, int, uint64_t,
                                           int, int);
template SurrogateTests RunSurrogates<char16_t>(std::u16string_view, int,
                                               const std::vector<FinalStatsRecord>&, int,
                                               uint64_t, int, int);
template SurrogateTests RunDrawnSurrogates<char>(const SurrogateSource<char>&,
                                                 const std::vector<FinalStatsRecord>&, int,
                                                 uint64_t, int, int, SurrogateValues*);
template SurrogateTests RunDrawnSurrogates<char16_t>(const SurrogateSource<char16_t>&,
                                                     const std::vector<FinalStatsRecord>&, int,
                                                     uint64_t, int, int, SurrogateValues*);

}  // namespace mirvo
