// The distinct patterns of one length C with their counts and per-pattern
// statistics: the record that the analysis fills and the report prints.
#ifndef MIRVO_ANALYSIS_PATTERN_LIST_H_
#define MIRVO_ANALYSIS_PATTERN_LIST_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/record_key.h"
#include "base/huge_pages.h"

namespace mirvo {

// One distinct pattern of a list. Its text is the view
// codes[offset .. offset + C - 1] of the sequence, C being the list's length.
// The statistics are held as doubles: a series of up to kMaxListLength codes
// stores floats in them (see PatternList::wide).
struct PatternNode {
  int32_t offset = 0;  // first occurrence
  int32_t count = 0;   // occurrences ("Freq")
  char rep = '-';      // 'y' when the pattern followed by itself occurs
  double expFreq = 0;  // expected frequency ("Ex Freq")
  double prObs = 0;    // observed probability ("Pr-Obs")
  double shan = 0;     // Shannon term ("Shan")
  double sqDev = 0;    // deviation term ("Sq Dev")
};

// All distinct patterns of one length C.
struct PatternList {
  int length = 0;  // C
  // Whether the statistics were computed in double. Otherwise (a series of
  // up to kMaxListLength codes) every one is a float, rounded where stored,
  // and is written as the float it is.
  bool wide = false;
  // Records that form the last cell of the chi^2 sum; the header's count
  // minus this is the degrees of freedom.
  double pooledCount = 0;
  UninitHugeVector<PatternNode> records;
  // A list that is not printed may leave out its patterns seen once, which
  // are most of a long series' patterns: then `records` holds those seen
  // more than once, `omittedSingles` counts the rest, and the pooled cell
  // they form is described by the two values below.
  int32_t omittedSingles = 0;
  double pooledExpFreq = 0;  // the cell's expected count
  double pooledSqDev = 0;    // its deviation term
  double singleShan = 0;     // the Shannon term of a pattern seen once

  // The number of distinct patterns, left-out ones included.
  int count() const { return static_cast<int>(records.size()) + omittedSingles; }
  // Records at positions 0 .. cellLimit() carry their own cell's expected
  // frequency and deviation; those after it belong to the pooled cell. It
  // is also the degrees of freedom. Valid once pooledCount is set.
  int cellLimit() const { return count() - static_cast<int>(pooledCount); }
  std::string_view Text(const PatternNode& node, std::string_view codes) const {
    return codes.substr(static_cast<size_t>(node.offset), static_cast<size_t>(length));
  }
};

// The records of one length held without a list, for a length whose final
// row alone is wanted: the patterns seen more than once, in the order of a
// list, and the count of those seen once.
struct CompactList {
  // The record of that key and count, its statistics still to be filled.
  static PatternNode NodeOf(RecordKey key, int32_t count) {
    PatternNode node;
    node.offset = static_cast<int32_t>(key.first());
    node.count = count;
    node.rep = key.doubled() ? 'y' : '-';
    return node;
  }
  // The records of one count, which stand together in the list, end at
  // `end`.
  struct Level {
    int32_t count = 0;
    uint32_t end = 0;
  };
  int length = 0;
  int32_t omittedSingles = 0;
  std::span<const RecordKey> keys;
  std::span<const Level> levels;  // by descending count
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PATTERN_LIST_H_
