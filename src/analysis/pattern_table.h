// Counts the distinct patterns of each length in first-occurrence order,
// marks those whose doubled form occurs, and orders each list by descending
// count exactly as the exchange procedure of the report's format does.
#ifndef MIRVO_ANALYSIS_PATTERN_TABLE_H_
#define MIRVO_ANALYSIS_PATTERN_TABLE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/pattern_list.h"

namespace mirvo {

// Numbers the distinct codes of a sequence 0, 1, ... in order of first
// appearance into `index` (by byte) and returns how many there are.
int IndexCodes(std::string_view codes, std::array<uint8_t, 256>* index);

// Walks the pattern lengths 1, 2, ... of one sequence. For the current
// length C it knows, for every window start j, the class of the pattern
// codes[j .. j + C - 1]: the 0-based rank of that pattern in first-occurrence
// order. Classes of length C + 1 refine those of length C by one code, so
// each step costs one pass over the sequence, whatever C is.
class PatternCounter {
 public:
  explicit PatternCounter(std::string_view codes);

  // The length counted last (0 before the first call of CountPatterns).
  int length() const { return length_; }
  std::string_view codes() const { return codes_; }
  // Class of the window starting at j; valid for j = 0 .. N - length().
  int32_t ClassAt(int j) const { return classes_[static_cast<size_t>(j)]; }
  // The position of a class's record in the list just counted (before any
  // ordering), or -1 for a left-out pattern seen once.
  int32_t RecordOf(int32_t cls) const { return recordOf_[static_cast<size_t>(cls)]; }

 private:
  friend void CountPatterns(PatternCounter& counter, PatternList* list, bool keepSingles);

  std::string_view codes_;
  int length_ = 0;
  // Dense index of each code letter, 0 .. distinct - 1.
  std::array<uint8_t, 256> codeIndex_{};
  int distinct_ = 0;
  std::vector<int32_t> classes_;
  // Per class of the current length: its row in `next_` if it was seen
  // more than once, else -1. A pattern seen once has one window, so its
  // longer pattern needs no lookup.
  std::vector<int32_t> rowOf_;
  // Keyed by row * distinct + code index: the class of the longer pattern
  // handed out for that pair at this step, or -1. Rows exist only for the
  // patterns seen more than once, so its size follows them, not N.
  std::vector<int32_t> next_;
  // Per class of the current length: its count and first window while
  // counting, then the position of its record.
  std::vector<int32_t> recordOf_;
  std::vector<int32_t> firstWindow_;
};

// Counts the patterns of the next length into `list` (replacing what it
// held): one record per distinct pattern, in first-occurrence order, each
// with `rep` '-' and `offset` at its first occurrence. Without
// `keepSingles` the patterns seen once get no record and are only counted
// (omittedSingles), for a list whose final row alone is wanted.
void CountPatterns(PatternCounter& counter, PatternList* list, bool keepSingles = true);

// Sets `rep` = 'y' on every record whose pattern followed by itself occurs
// somewhere in the sequence. The list must be the one CountPatterns just
// produced, still in first-occurrence order. Returns the number marked.
int MarkRecurrences(const PatternCounter& counter, PatternList* list);

// The permutation of SortList for records with these counts in list order:
// (*order)[k] is the list position of the record that ends at position k.
void ExchangeOrder(std::span<const int32_t> counts, HugeVector<uint32_t>* order);

// The same order for records given by count. Each record has a key, and
// keys ascend in list order; `byLevel` holds the keys by descending count
// and ascending within one count, levels[v].end the end of the v-th
// count's keys in it. Writes to out[k] the key of the record that ends at
// position k; the records of one count end next to each other, as they
// stand in byLevel.
void ExchangeOrderOfLevels(std::span<const uint32_t> byLevel,
                           std::span<const CompactList::Level> levels, uint32_t* out);

// Orders the list by descending count. The permutation is that of the
// exchange procedure "for each a, for each later b: if a.count < b.count,
// exchange a and b", which fixes the order of equal counts.
void SortList(PatternList* list);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PATTERN_TABLE_H_
