// The analysis of one series, one pattern length after the other: count,
// mark the recurrences, order, measure, and hand each finished length on.
#ifndef MIRVO_ANALYSIS_SERIES_ANALYSIS_H_
#define MIRVO_ANALYSIS_SERIES_ANALYSIS_H_

#include <climits>
#include <functional>
#include <string_view>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/pattern_list.h"
#include "analysis/segments.h"

namespace mirvo {

// Called once per length C = 1 .. c, in order, with the finished list and
// its final row. The list is reused for the next length: only one is alive.
using LengthDone = std::function<void(const PatternList& list, const FinalStatsRecord& row)>;
// Called once per length C = 1 .. c, in order, with its counts as soon as
// they are counted: the whole list (ordered, its statistics still to come)
// or the compact one; the other is null. Neither lives past the call.
using LengthCounted = std::function<void(const PatternList* list, const CompactList* compact)>;

// Analyses `codes` (N >= 2 codes, K distinct) up to length c and returns
// the final rows of C = 1 .. c; with `extended` it also fills there the
// extended row of each C (-x). The lists handed to `done` are whole up to
// length `exactUpTo`; past it (for a series of one segment, with or
// without `extended`) only their length and the count of their patterns
// seen once are set, and they hold no records, which leaves the final and
// extended rows as they are. Running out of memory
// is fatal
// ("malloc out memory in CountPatterns.").
//
// With several `segments` (the codes being the segments one after the
// other) no window bridges two of them: N* is Segments::Windows, and the
// frequencies, expected counts and every statistic come from the counts
// summed over segments, always in double. The lists handed on are whole
// and their offsets point into `codes`. `counted`, if given, sees the
// counts of each length of a series of one segment (with several it is
// not called).
template <typename Code>
std::vector<FinalStatsRecord> AnalyseSeries(std::basic_string_view<Code> codes, int K, int c,
                                            const LengthDone& done,
                                            std::vector<ExtendedStatsRecord>* extended = nullptr,
                                            int exactUpTo = INT_MAX,
                                            const Segments* segments = nullptr,
                                            const LengthCounted* counted = nullptr);

// The first length C <= longest at which every pattern of `codes` is seen
// once (longest if there is none): past it every length has trM = 0,
// df = 0 and Hs = ln N*, and says nothing new. Counts the lengths up to it
// once more than the analysis will.
template <typename Code>
int FirstLengthSeenOnce(std::basic_string_view<Code> codes, int longest,
                        const Segments* segments = nullptr);

inline std::vector<FinalStatsRecord> AnalyseSeries(std::string_view codes, int K, int c,
                                                   const LengthDone& done,
                                                   std::vector<ExtendedStatsRecord>* extended = nullptr,
                                                   int exactUpTo = INT_MAX) {
  return AnalyseSeries<char>(codes, K, c, done, extended, exactUpTo);
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_SERIES_ANALYSIS_H_
