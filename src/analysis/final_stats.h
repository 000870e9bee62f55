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

// The sums of a row, taken over records in list order.
struct FinalSums {
  int trM = 0;
  float chi2 = 0;
  float Hs = 0;
  void Add(const PatternNode& node) {
    trM += node.rep == 'y' ? 1 : 0;
    chi2 = static_cast<float>(static_cast<double>(chi2) + 2.0 * node.sqDev);
    Hs = static_cast<float>(static_cast<double>(Hs) + node.shan);
  }
};

// The row from the sums over `records` records and what `list` says of its
// length, its pooled cell and its left-out singles (its records are not
// read).
FinalStatsRecord FinishFinalStats(const FinalSums& sums, const PatternList& list, int records,
                                  int N);

// `sum` after `times` additions of `term`, each rounded to float as
// float(double(sum) + term) is: the same float as that loop gives, without
// running all of it.
float AddRepeatedly(float sum, float term, int64_t times);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_FINAL_STATS_H_
