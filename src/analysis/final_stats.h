// One row of the final statistics: the trace, the topological entropy,
// chi^2 and the Shannon entropy of one pattern length.
#ifndef MIRVO_ANALYSIS_FINAL_STATS_H_
#define MIRVO_ANALYSIS_FINAL_STATS_H_

#include <cstdint>

#include "analysis/pattern_list.h"

namespace mirvo {

// ln 2, as the topological entropy divides by it.
inline constexpr double kLn2 = 0.6931471805599453;

struct FinalStatsRecord {
  int C = 0;      // pattern length
  int trM = 0;    // patterns whose doubled form occurs
  int df = 0;     // degrees of freedom
  int nStar = 0;  // windows of length C
  float Ht = 0;   // topological entropy, bits per code
  float Dl = 0;   // e raised to Ht
  float chi2 = 0;
  float phi2 = 0;  // chi2 per window
  float Hs = 0;    // Shannon entropy, natural units
};

// The row of the list's length C: trM (records marked 'y'), Ht, Dl, nStar,
// df, chi2, phi2 and Hs. The sums of chi2 and Hs are rounded to float after
// every addition. The list's statistics and marks must be filled.
FinalStatsRecord CalcFinalStats(const PatternList& list, int N);

// `sum` after `times` additions of `term`, each rounded to float as
// float(double(sum) + term) is: the same float as that loop gives, without
// running all of it.
float AddRepeatedly(float sum, float term, int64_t times);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_FINAL_STATS_H_
