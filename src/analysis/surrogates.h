// Surrogate tests: the final statistics of shuffled copies of the series
// (the same letter counts, no memory; or the same counts of every
// (k+1)-pattern, memory up to order k) against those of the series itself.
#ifndef MIRVO_ANALYSIS_SURROGATES_H_
#define MIRVO_ANALYSIS_SURROGATES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/random.h"

namespace mirvo {

// Seed of the surrogates when -seed is not given.
inline constexpr uint64_t kDefaultSeed = 1;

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

// Most surrogate values kept for the quantiles, B times the rows: each is
// kept until the end, so memory stays below some 250 MB.
inline constexpr int64_t kMaxBandValues = 10'000'000;

struct SurrogateTests {
  int B = 0;
  uint64_t seed = 0;
  int keep = 0;  // the order whose pattern counts the surrogates keep
  // The surrogates are the measured values shuffled and coded again
  // (ordinal patterns), not the codes shuffled.
  bool values = false;
  std::vector<SurrogateRow> rows;  // one per observed final row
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
// type) for equal counts to give equal statistics. The result does not
// depend on the number of threads.
template <typename Code>
SurrogateTests RunDrawnSurrogates(const SurrogateSource<Code>& source,
                                  const std::vector<FinalStatsRecord>& observed, int B,
                                  uint64_t seed, int threads);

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
