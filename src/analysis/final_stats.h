// One row of the final statistics: the trace, the topological entropy,
// chi^2 and the Shannon entropy of one pattern length.
#ifndef MIRVO_ANALYSIS_FINAL_STATS_H_
#define MIRVO_ANALYSIS_FINAL_STATS_H_

#include <cstdint>

#include "analysis/compensated_sum.h"
#include "analysis/pattern_list.h"

namespace mirvo {

// ln 2, as the topological entropy divides by it.
inline constexpr double kLn2 = 0.6931471805599453;

struct FinalStatsRecord {
  int C = 0;      // pattern length
  int trM = 0;    // patterns whose doubled form occurs
  int df = 0;     // degrees of freedom
  int nStar = 0;  // windows of length C
  // As in PatternList: doubles that hold floats unless `wide`.
  bool wide = false;
  double Ht = 0;  // topological entropy, bits per code
  double Dl = 0;  // e raised to Ht
  double chi2 = 0;
  double phi2 = 0;  // chi2 per window
  double Hs = 0;    // Shannon entropy, natural units
};

// The row of the list's length C: trM (records marked 'y'), Ht, Dl, nStar,
// df, chi2, phi2 and Hs, in float or (a `wide` list) double, as FinalSums
// adds them. The list's statistics and marks must be filled.
// A series of several segments has `windows` windows of length C rather
// than N - C + 1.
FinalStatsRecord CalcFinalStats(const PatternList& list, int N, int windows = -1);

// The sums of a row, taken over records in list order. A list of up to
// kMaxListLength codes' series (not `wide`) sums chi2 and Hs in float,
// rounded after every addition. A wide one sums chi2 with a compensated sum
// and Hs by count class, n_c times the Shannon term of count c (the records
// of one count stand together in a list), so that a long series' millions
// of equal terms add up as a few products: the error of each stays within
// the bound of CompensatedSum over the classes, a few ulps of Hs.
struct FinalSums {
  explicit FinalSums(bool wideSums) : wide(wideSums) {}
  bool wide;
  int trM = 0;
  float chi2 = 0;
  float Hs = 0;
  CompensatedSum wideChi2;
  CompensatedSum wideHs;
  // The class of equal counts being summed.
  int32_t classCount = 0;
  int64_t classSize = 0;
  double classShan = 0;

  void Add(const PatternNode& node) {
    trM += node.rep == 'y' ? 1 : 0;
    if (!wide) {
      chi2 = static_cast<float>(static_cast<double>(chi2) + 2.0 * node.sqDev);
      Hs = static_cast<float>(static_cast<double>(Hs) + node.shan);
      return;
    }
    wideChi2.Add(2.0 * node.sqDev);
    if (node.count != classCount) {
      EndClass();
      classCount = node.count;
      classShan = node.shan;
    }
    ++classSize;
  }
  // What Add does, wide, for `records` records of one count in a row
  // short of their chi^2 terms and marks (added on their own).
  void AddClassRun(int32_t count, int64_t records, double shan) {
    if (count != classCount) {
      EndClass();
      classCount = count;
      classShan = shan;
    }
    classSize += records;
  }
  void EndClass() {
    if (classSize > 0) wideHs.Add(static_cast<double>(classSize) * classShan);
    classSize = 0;
    classCount = 0;
  }
};

// The row from the sums over `records` records and what `list` says of its
// length, its pooled cell and its left-out singles (its records are not
// read).
FinalStatsRecord FinishFinalStats(const FinalSums& sums, const PatternList& list, int records,
                                  int N, int windows = -1);

// `sum` after `times` additions of `term`, each rounded to float as
// float(double(sum) + term) is: the same float as that loop gives, without
// running all of it.
float AddRepeatedly(float sum, float term, int64_t times);

// Whether the final row of a length is shown (written, and tested against surrogates): under cnz only with a
// non-zero trace.
inline bool FinalRowShown(const FinalStatsRecord& r, bool cnz) { return r.trM > 0 || !cnz; }

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_FINAL_STATS_H_
