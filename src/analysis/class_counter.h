// The class counter: for each pattern length C in turn, the class (rank in
// first-occurrence order) of the pattern at every window, which is what the
// entropy rate and the Markov fits read; and the lists it counts.
#ifndef MIRVO_ANALYSIS_CLASS_COUNTER_H_
#define MIRVO_ANALYSIS_CLASS_COUNTER_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/code_unit.h"
#include "analysis/packed_codes.h"
#include "analysis/pattern_list.h"

namespace mirvo {

// Walks the pattern lengths 1, 2, ... of one sequence. For the current
// length C it knows, for every window start j, the class of the pattern
// codes[j .. j + C - 1]: the 0-based rank of that pattern in first-occurrence
// order. Classes of length C + 1 refine those of length C by one code, so
// each step costs one pass over the sequence, whatever C is.
template <typename Code>
class BasicPatternCounter {
 public:
  using Dense = typename CodeUnit<Code>::Dense;
  explicit BasicPatternCounter(std::basic_string_view<Code> codes);

  // The length counted last (0 before the first call of CountPatterns).
  int length() const { return length_; }
  std::basic_string_view<Code> codes() const { return codes_; }
  // Class of the window starting at j; valid for j = 0 .. N - length().
  int32_t ClassAt(int j) const { return classes_[static_cast<size_t>(j)]; }
  // The position of a class's record in the list just counted (before any
  // ordering), or -1 for a left-out pattern seen once.
  int32_t RecordOf(int32_t cls) const { return recordOf_[static_cast<size_t>(cls)]; }
  // The class at the length before of the pattern of class `cls` without
  // its last code (its prefix).
  int32_t ParentOf(int32_t cls) const { return parentOf_[static_cast<size_t>(cls)]; }
  // After CountClasses: the classes of the length, and each one's count and
  // first window.
  size_t classes() const { return firstWindow_.size(); }
  int32_t CountOf(int32_t cls) const { return recordOf_[static_cast<size_t>(cls)]; }
  int32_t FirstOf(int32_t cls) const { return firstWindow_[static_cast<size_t>(cls)]; }

 private:
  template <typename C>
  friend void CountPatterns(BasicPatternCounter<C>& counter, int length, PatternList* list,
                            bool keepSingles);
  template <typename C>
  friend void CountClasses(BasicPatternCounter<C>& counter, int length);

  std::basic_string_view<Code> codes_;
  int length_ = 0;
  // Dense index of each code value, 0 .. distinct - 1.
  std::vector<Dense> codeIndex_;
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
  // The same for many states, whose rows times states would not fit:
  // keyed by row * distinct + code index.
  std::unordered_map<uint64_t, int32_t> nextMap_;
  // Per class of the current length: its count and first window while
  // counting, then the position of its record.
  std::vector<int32_t> recordOf_;
  std::vector<int32_t> firstWindow_;
  std::vector<int32_t> parentOf_;
};

// Counts the patterns of length C, which must be one more than the
// counter's length, into `list` (replacing what it held): one record per
// distinct pattern, in first-occurrence order, each with `rep` '-' and
// `offset` at its first occurrence. Without `keepSingles` the patterns
// seen once get no record and are only counted (omittedSingles), for a
// list whose final row alone is wanted.
template <typename Code>
void CountPatterns(BasicPatternCounter<Code>& counter, int C, PatternList* list,
                   bool keepSingles = true);

// Counts the classes of length C, one more than the counter's length,
// without a list: their counts, first windows and parents are then read
// from the counter (CountOf, FirstOf, ParentOf), for callers that keep
// every pattern in arrays of their own.
template <typename Code>
void CountClasses(BasicPatternCounter<Code>& counter, int C);

// Sets `rep` = 'y' on every record whose pattern followed by itself occurs
// somewhere in the sequence. The list must be the one CountPatterns just
// produced, still in first-occurrence order. Returns the number marked.
template <typename Code>
int MarkRecurrences(const BasicPatternCounter<Code>& counter, PatternList* list);

using PatternCounter = BasicPatternCounter<char>;

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_CLASS_COUNTER_H_
