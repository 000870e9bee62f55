// The final rows of a series known by its pattern counts alone: the counts
// of its parts (partitions of many series, chunks of one long series)
// added up, in the order in which the patterns first occur, give the rows
// the analysis of the whole would give.
#ifndef MIRVO_ANALYSIS_COUNTED_PATTERNS_H_
#define MIRVO_ANALYSIS_COUNTED_PATTERNS_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/segments.h"

namespace mirvo {

// The distinct patterns of one length C, in first-occurrence order: the C
// state numbers of each, one pattern after the other, its count and
// whether its doubled form occurs.
struct CountedLength {
  int C = 0;
  std::u16string codes;
  std::vector<int32_t> counts;
  std::vector<uint8_t> doubled;
};

// The final rows of C = 1, 2, ... (lengths[k] holds C = k + 1) of the
// series of `segments` whose states are numbered below K, computed in
// double as for a series of many states: the same rows, bit for bit, as the
// analysis of the segments gives wherever that is computed in double (a
// series of several segments, longer than 2700 codes, or of more than 52
// states). Counts that do not fit the segments (a length out of turn, a
// count not positive, windows that do not add up to N*, a state not below
// K) throw std::invalid_argument.
std::vector<FinalStatsRecord> FinalFromCounts(std::span<const CountedLength> lengths, int K,
                                              const Segments& segments);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COUNTED_PATTERNS_H_
