// Surrogate tests: the final statistics of shuffled copies of the series
// (the same letter counts, no memory) against those of the series itself.
#ifndef MIRVO_ANALYSIS_SURROGATES_H_
#define MIRVO_ANALYSIS_SURROGATES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"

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
};

struct SurrogateTests {
  int B = 0;
  uint64_t seed = 0;
  std::vector<SurrogateRow> rows;  // one per observed final row
};

// Runs B surrogates of `codes` (K distinct) up to the length of the last
// observed row, on `threads` threads; the result does not depend on the
// number of threads.
SurrogateTests RunSurrogates(std::string_view codes, int K,
                             const std::vector<FinalStatsRecord>& observed, int B, uint64_t seed,
                             int threads);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_SURROGATES_H_
