// Fills the per-pattern statistics of a counted and ordered list: expected
// frequency, observed probability, Shannon term and deviation term, with the
// patterns seen once pooled into one cell.
#ifndef MIRVO_ANALYSIS_PATTERN_STATS_H_
#define MIRVO_ANALYSIS_PATTERN_STATS_H_

#include <array>
#include <type_traits>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/pattern_list.h"
#include "analysis/segments.h"
#include "input/code_sequence.h"
#include "mirvo/limits.h"

namespace mirvo {

// Observed probability of each code at C = 1, indexed by a letter minus
// 'A' or by a state's number. Sized and written by the C = 1 list, read by
// every longer one; it holds floats for a series of up to kMaxListLength
// letters, as the lists do.
using ProbTable = std::vector<double>;

// Whether this thread's analyses compute every statistic in double, short
// series too: the values of machine-readable results (CSV, JSON, the
// module), which carry the double value, where the text report keeps the
// single-precision values of its tables.
bool WideStatsEverywhere();

// Sets WideStatsEverywhere for this thread while it lives (a worker of an
// analysis takes its caller's).
class ScopedWideStats {
 public:
  explicit ScopedWideStats(bool wide);
  ~ScopedWideStats();
  ScopedWideStats(const ScopedWideStats&) = delete;
  ScopedWideStats& operator=(const ScopedWideStats&) = delete;

 private:
  bool before_;
};

// Whether a series' statistics are computed in double throughout: past
// kMaxListLength codes, for every series of more states than letters, and
// wherever WideStatsEverywhere says so.
template <typename Code>
bool WideStats(int N) {
  return !std::is_same_v<Code, char> || N > kMaxListLength || WideStatsEverywhere();
}

// Fills expFreq, prObs, shan and sqDev of every record of `list` and its
// pooledCount. The list of length 1 must come first: it fills `probTable`.
// N is the list length, K the number of distinct codes.
//
// For a series of up to kMaxListLength codes every value is computed in
// double and rounded to float where it is stored (a field, probTable, or
// the running sum of expected counts), and later steps read the stored
// float. A longer series' list is `wide`: every value is computed in double
// from the counts, and sums are compensated.
//
// `logSums`, if given, keeps from length to length the sums of the logs of
// the code probabilities along the series, computed when a pattern's
// expected count first underflows: it must serve one series and one table.
//
// A series of several `segments` has N codes in all and the windows of
// Segments::Windows; `codes` are then the joined codes the records point
// into, and the statistics are wide.
template <typename Code>
void CalcInitStats(PatternList* list, std::basic_string_view<Code> codes, int N, int K,
                   ProbTable* probTable, std::vector<long double>* logSums = nullptr,
                   const Segments* segments = nullptr);
inline void CalcInitStats(PatternList* list, std::string_view codes, int N, int K,
                          ProbTable* probTable, std::vector<long double>* logSums = nullptr) {
  CalcInitStats<char>(list, codes, N, K, probTable, logSums);
}

// The final row of a length longer than 1 held as a CompactList: the same
// row, bit for bit, as CalcInitStats and CalcFinalStats give for the list
// it stands for, without holding that list's records all at once. With
// `ownExpected`, also the expected counts of its records summed in list
// order.
template <typename Code>
FinalStatsRecord CalcCompactStats(const CompactList& list, std::basic_string_view<Code> codes,
                                  int N, const ProbTable& probTable,
                                  std::vector<long double>* logSums = nullptr,
                                  const Segments* segments = nullptr,
                                  double* ownExpected = nullptr);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PATTERN_STATS_H_
