// Surrogate tests: the final statistics of shuffled copies of the series
// (the same letter counts, no memory; or the same counts of every
// (k+1)-pattern, memory up to order k) against those of the series itself.
#ifndef MIRVO_ANALYSIS_SURROGATES_H_
#define MIRVO_ANALYSIS_SURROGATES_H_

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"
#include "base/random.h"

namespace mirvo {

struct SurrogateRow {
  int C = 0;
  // (1 + surrogates at least as extreme) / (B + 1) (Davison and Hinkley,
  // Bootstrap Methods and their Application, 1997, eq. 4.11), each compared
  // as the stored value: Hs as low or lower and chi^2 as high or higher
  // (one-sided: memory lowers Hs and raises chi^2). Memory can move Ht
  // either way, so its p is two-sided: twice the smaller of the two
  // one-sided values, at most 1 (Davison and Hinkley, section 4.1.1).
  double pHs = 0;
  double pHt = 0;
  double pChi2 = 0;
  // The 2.5% and 97.5% quantiles of the surrogates' Hs (nats), h (bits per
  // code, the difference (Hs(C) - Hs(C - 1)) / ln 2, Hs(0) = 0) and chi^2:
  // the band a plot draws. Linear interpolation between order statistics
  // (Hyndman and Fan 1996, Am. Stat. 50:361, definition 7). Empty past
  // kMaxBandValues.
  struct Band {
    double q025 = 0;
    double q975 = 0;
  };
  std::optional<Band> Hs, h, chi2;
};

// The value at probability p of `sorted` (ascending, not empty): linear
// interpolation between order statistics, x[(n - 1) p] (Hyndman and Fan
// 1996, Am. Stat. 50:361, definition 7), as every band here takes it.
double SortedQuantile(std::span<const double> sorted, double p);

// Most surrogate values kept for the quantiles, B times the rows: each is
// kept until the end, so memory stays below some 250 MB.
inline constexpr int64_t kMaxBandValues = 10'000'000;

// One p over all lengths at once (Westfall and Young 1993, Resampling-Based
// Multiple Testing, the single-step maxT): each length's statistic
// standardised by the mean and standard deviation of the series' and the B
// surrogates' values of it, the largest over the lengths taken for each of
// the B + 1, and p = (1 + surrogates whose largest is at least the
// series') / (B + 1). Standardised on the pool of all B + 1, it is exact
// for exchangeable surrogates, as the p of one length is. Lengths whose
// values are all alike take no part.
struct FamilywiseP {
  double pHs = 0;    // Hs as low or lower
  double pChi2 = 0;  // chi^2 as high or higher
};

struct SurrogateTests {
  int B = 0;
  uint64_t seed = 0;
  int keep = 0;  // the order whose pattern counts the surrogates keep
  // The surrogates are the measured values shuffled and coded again
  // (ordinal patterns), not the codes shuffled.
  bool values = false;
  std::vector<SurrogateRow> rows;  // one per observed final row
  // Over every row; none where the values were not kept (kMaxBandValues)
  // or no length varies.
  std::optional<FamilywiseP> familywise;
  // The smallest step of a p, 1 / (B + 1), and the Monte-Carlo standard
  // error of a p near 0.05, sqrt(0.05 0.95 / B): a p differs from the one
  // of endless surrogates by about that much.
  double resolution() const { return 1.0 / (B + 1.0); }
  double errorNear005() const { return B > 0 ? std::sqrt(0.05 * 0.95 / B) : 0; }
};

// One worker's source of surrogates: fills `codes` with the surrogate that
// the stream `rng` draws and returns its number of distinct codes.
template <typename Code>
using SurrogateDraw = std::function<int(SplitMix64* rng, std::basic_string<Code>* codes)>;
// Makes a source for each worker, so that a source need not be shared.
template <typename Code>
using SurrogateSource = std::function<SurrogateDraw<Code>()>;

// Runs B surrogates drawn from `source` (surrogate b from the stream
// SurrogateStream(seed, b)) up to the length of the last observed row, on
// `threads` threads, and compares each with `observed`, which must have
// been computed as the surrogates are (AnalyseSeries on the same code
// type). Up to length `sameCountsUpTo` every surrogate has the series' own
// pattern counts by construction, so its Hs and chi^2 are the series' and
// count as at least as extreme, whatever the order in which their sums
// were added. The result does not depend on the number of threads.
// The surrogates' own values, for callers that read more of them than the
// band: Hs and h of observed row i in hs[i * B ..] and h[i * B ..], each
// row's B values ascending; empty where they were not kept.
struct SurrogateValues {
  size_t B = 0;
  std::vector<double> hs, h;
};

template <typename Code>
SurrogateTests RunDrawnSurrogates(const SurrogateSource<Code>& source,
                                  const std::vector<FinalStatsRecord>& observed, int B,
                                  uint64_t seed, int threads, int sameCountsUpTo = 0,
                                  SurrogateValues* values = nullptr);

// Runs B surrogates of `codes` (K distinct) up to the length of the last
// observed row, on `threads` threads; the result does not depend on the
// number of threads. With keep = 0 each is a uniform random permutation of
// the codes; with keep = k >= 1 (k < N) a uniform random sequence with the
// same first k codes and the same count of every (k+1)-pattern
// (KletShuffle).
template <typename Code>
SurrogateTests RunSurrogates(std::basic_string_view<Code> codes, int K,
                             const std::vector<FinalStatsRecord>& observed, int B, uint64_t seed,
                             int threads, int keep = 0);
inline SurrogateTests RunSurrogates(std::string_view codes, int K,
                                    const std::vector<FinalStatsRecord>& observed, int B,
                                    uint64_t seed, int threads, int keep = 0) {
  return RunSurrogates<char>(codes, K, observed, B, seed, threads, keep);
}

// The surrogates of a series of ordinal patterns of m values d apart:
// each a uniform random permutation of the measured `values`, coded again
// (OrdinalCoder), so that the null hypothesis is i.i.d. values. Shuffling
// the patterns instead would break the constraint that overlapping
// patterns share m - 1 values, which i.i.d. values keep, and would find
// memory in noise. The rows are those of the lengths of `observed`, each
// compared with the series' own statistics computed on the same path as
// the surrogates'.
SurrogateTests RunOrdinalSurrogates(std::span<const double> values, int m, int delay,
                                    const std::vector<FinalStatsRecord>& observed, int B,
                                    uint64_t seed, int threads);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_SURROGATES_H_
