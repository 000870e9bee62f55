/*
 * Turns the pattern counts a caller supplies into one final statistics record per length. Each
 * length is checked against the segments and K, then laid out as a PatternList whose records point
 * into that length's own codes, sorted, and passed through CalcInitStats to CalcFinalStats. The
 * lengths must run 1, 2, ... without gaps; probTable and logSums live across them.
 */
#include "analysis/counted_patterns.h"

#include <stdexcept>
#include <string_view>

#include "analysis/exchange_order.h"
#include "analysis/pattern_stats.h"

namespace mirvo {

std::vector<FinalStatsRecord> FinalFromCounts(std::span<const CountedLength> lengths, int K,
                                              const Segments& segments) {
  const int64_t N = segments.codes();
  // N is narrowed to int for the statistics calls below.
  if (N > INT32_MAX) throw std::invalid_argument("more codes than a series may hold");
  std::vector<FinalStatsRecord> finals;
  ProbTable probTable;
  std::vector<long double> logSums;
  PatternList list;
  for (size_t k = 0; k < lengths.size(); ++k) {
    const CountedLength& counted = lengths[k];
    const int C = static_cast<int>(k) + 1;
    const size_t n = counted.counts.size();
    if (counted.C != C) throw std::invalid_argument("lengths out of turn");
    // With C = 3 and 4 patterns, this wants 12 codes and 4 marks; the loops below index by n
    // unchecked.
    if (counted.codes.size() != n * static_cast<size_t>(C) || counted.doubled.size() != n) {
      throw std::invalid_argument("codes, counts and marks of different sizes at C = " +
                                  std::to_string(C));
    }
    // Each window holds exactly one pattern, so the counts must total the windows; 64 bits keep
    // the sum from overflowing.
    int64_t windows = 0;
    for (const int32_t count : counted.counts) {
      if (count <= 0) throw std::invalid_argument("a count not positive");
      windows += count;
    }
    if (windows != segments.Windows(C)) {
      throw std::invalid_argument("the counts of C = " + std::to_string(C) + " add up to " +
                                  std::to_string(windows) + " windows, not " +
                                  std::to_string(segments.Windows(C)));
    }
    for (const char16_t code : counted.codes) {
      if (code >= K) throw std::invalid_argument("a state number not below K");
    }
    // Each pattern's record points at its codes, C per pattern.
    list = PatternList();
    list.length = C;
    list.records.resize(n);
    for (size_t i = 0; i < n; ++i) {
      PatternNode& node = list.records[i];
      node = PatternNode();
      // An index into counted.codes, not a place in the series: for C = 3, pattern 2 starts at 6.
      node.offset = static_cast<int32_t>(i * static_cast<size_t>(C));
      node.count = counted.counts[i];
      node.rep = counted.doubled[i] ? 'y' : '-';
    }
    SortList(&list);
    const std::u16string_view codes(counted.codes);
    CalcInitStats<char16_t>(&list, codes, static_cast<int>(N), K, &probTable,
                            C > 1 ? &logSums : nullptr, &segments);
    finals.push_back(CalcFinalStats(list, static_cast<int>(N), static_cast<int>(segments.Windows(C))));
  }
  return finals;
}

}  // namespace mirvo
