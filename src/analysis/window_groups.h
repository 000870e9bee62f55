// Counts the distinct patterns of each length of a sequence, with memory
// and time that follow the windows still in play: a long series' later
// lengths, where most windows start a pattern seen once, cost only the
// windows whose pattern recurs.
#ifndef MIRVO_ANALYSIS_WINDOW_GROUPS_H_
#define MIRVO_ANALYSIS_WINDOW_GROUPS_H_

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/pattern_list.h"

namespace mirvo {

// Walks the pattern lengths 1, 2, ... of one sequence, as PatternCounter
// does, and gives the same lists. While every pattern of the length can be
// numbered by its codes in a small table, one pass over the sequence counts
// them. Past that, it holds the window starts grouped by the pattern of the
// current length, each group in ascending order, and going one code longer
// splits every group by the code that follows. A group that shrinks to one
// window is a pattern seen once, and so is every longer pattern from that
// window: once such windows need no record they leave the groups for good.
class WindowGroups {
 public:
  explicit WindowGroups(std::string_view codes);

  // The length counted last (0 before the first call of Count).
  int length() const { return length_; }

  // Counts the patterns of the next length into `list` (replacing what it
  // held): one record per distinct pattern, in the order SortList gives to
  // the first-occurrence order, each with `offset` at its first occurrence
  // and `rep` = 'y' when the pattern followed by itself occurs. Without `keepSingles` the patterns seen once
  // get no record and are only counted (omittedSingles); a length counted
  // so may not be followed by one with `keepSingles`.
  void Count(PatternList* list, bool keepSingles);

 private:
  // Calls fn(j, key, near, far) for the window starts j = 0 .. windows - 1
  // of length C, in order: the key of a window is its codes' indices side
  // by side, and near and far are the keys of the windows kNear and kFar
  // further on (the last ones near the end), for fetching ahead.
  template <typename Fn>
  void ForEachKey(int C, size_t windows, Fn fn) const;
  void CountByKey(PatternList* list, bool keepSingles);
  // Groups the windows by their keys of the length counted last.
  void GroupByKey();
  void CountBySplit(PatternList* list, bool keepSingles);
  // The records held in recFirst_ and recCount_ (first-occurrence order)
  // into `list`, ordered.
  void EmitRecords(PatternList* list);
  // Splits a group (its windows ascending, their added codes in
  // nextCode_) by the code that each window adds, and appends the parts
  // that stay to windows_[*out ..].
  void Split(const uint32_t* group, size_t size, bool keepSingles, size_t* out);
  // Appends one part of a split (ascending windows) to windows_[*out ..].
  void KeepPart(const uint32_t* part, size_t size, size_t* out);

  std::string_view codes_;
  int length_ = 0;
  bool singlesKept_ = true;
  // The distinct codes, and the sequence as their indices 0 .. distinct_ - 1
  // in order of first appearance.
  int distinct_ = 0;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> dense_;
  // Numbered patterns: the largest table allowed for this sequence, and,
  // per key of the length counted last, its count with the flag of its
  // doubled pattern, and its first window; the keys in first-occurrence
  // order.
  bool byKey_ = true;
  uint64_t keyLimit_ = 0;
  std::vector<uint32_t> keyCount_;
  std::vector<uint32_t> keyFirst_;
  std::vector<uint32_t> keyOrder_;
  // Grouped windows: the groups one after the other, and their sizes, each
  // with the flag of its doubled pattern; the sizes of the next length.
  std::vector<uint32_t> windows_;
  std::vector<uint32_t> sizes_;
  std::vector<uint32_t> newSizes_;
  // The codes a group's windows add, and the group sorted by them.
  std::vector<uint32_t> scratch_;
  std::vector<uint8_t> nextCode_;
  // One bit per window start: the first windows of the groups, whose ranks
  // give the records' first-occurrence order.
  std::vector<uint64_t> firstBits_;
  std::vector<uint32_t> rankBefore_;
  // The records of the length being counted, in first-occurrence order,
  // before they are ordered: first window (with the doubled-pattern flag)
  // and count; and their order.
  std::vector<uint32_t> recFirst_;
  std::vector<int32_t> recCount_;
  std::vector<uint32_t> order_;
  size_t repeatedWindows_ = 0;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_WINDOW_GROUPS_H_
