// Computes one row of the final statistics from a list whose per-pattern
// statistics and recurrence marks are filled.
#ifndef MIRVO_ANALYSIS_FINAL_STATS_H_
#define MIRVO_ANALYSIS_FINAL_STATS_H_

#include "mirvo/records.h"

namespace mirvo {

// ln 2, as the topological entropy divides by it.
inline constexpr double kLn2 = 0.6931471805599453;

// Fills `record` for the list's length C: trM (records marked 'y'), Ht, Dl,
// nStar, df, chi2, phi2 and Hs. The sums of chi2 and Hs are rounded to float
// after every addition. Returns false (success).
bool CalcFinalStats(const PatternList& list, int N, FinalStatsRecord* record);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_FINAL_STATS_H_
