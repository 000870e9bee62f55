// Counts the distinct patterns of each length of a sequence, with memory
// and time that follow the windows still in play: a long series' later
// lengths, where most windows start a pattern seen once, cost only the
// windows whose pattern recurs.
#ifndef MIRVO_ANALYSIS_WINDOW_GROUPS_H_
#define MIRVO_ANALYSIS_WINDOW_GROUPS_H_

#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/code_unit.h"
#include "analysis/count_groups.h"
#include "analysis/doubled_keys.h"
#include "analysis/packed_codes.h"
#include "analysis/pattern_list.h"
#include "analysis/record_key.h"
#include "base/huge_pages.h"

namespace mirvo {

// Walks the pattern lengths 1, 2, ... of one sequence and gives the lists
// of every length, ordered. First it sorts the window starts by their
// leading codes, as many as fit in 32 bits: then, for every length up to
// that many codes, the windows of one pattern are neighbours, and one
// sequential pass over them counts the length. Past that, it holds the
// window starts grouped by the pattern of the current length, each group in
// ascending order, and going one code longer splits every group by the code
// that follows. A pattern seen once at some length is seen once at every
// longer one: once such windows need no record they leave for good.
template <typename Code>
class BasicWindowGroups {
 public:
  using Dense = typename CodeUnit<Code>::Dense;
  // `longest` is the last length that will be counted, if known: the
  // windows are sorted by no more codes than that, and with 1 not at all.
  explicit BasicWindowGroups(std::basic_string_view<Code> codes, int longest = INT_MAX);

  // The length counted last (0 before the first call of Count).
  int length() const { return length_; }

  // Counts the patterns of length C, which must be one more than length(),
  // into `list` (replacing what it held): one record per distinct pattern,
  // in the order SortList gives to the first-occurrence order, each with
  // `offset` at its first occurrence and `rep` = 'y' when the pattern
  // followed by itself occurs. Without `keepSingles` the patterns seen once
  // get no record and are only counted (omittedSingles); a length counted
  // so may not be followed by one with `keepSingles`.
  void Count(int C, PatternList* list, bool keepSingles);
  // Count without keepSingles, the records handed out as they are held
  // rather than as a list; valid until the next call. Without
  // `inListOrder` the records of one count stand in no particular order
  // (the levels are the same), which saves ordering them where only the
  // counts are read.
  CompactList CountCompact(int C, bool inListOrder = true);

 private:
  // The first sortLength_ codes of window j, left-aligned in 64 bits.
  uint64_t KeyAt(size_t j) const;
  // Orders the window starts by key into windows_ (ties ascending) and
  // notes in common_ how many leading codes each shares with the one before;
  // calls visit(windows, shared codes, size) over them in order, a range at
  // a time as they are placed.
  template <typename Visit>
  void SortWindows(Visit visit);
  // Counts length 1 straight from the codes, when it is the only one.
  void CountLengthOne(bool keepSingles);
  // Sorts the windows and counts the lengths 1 .. shallowLength_ at once
  // from them, into shallowFirst_ and shallowCount_.
  void SortAndCountShallow();
  // Hands out length C <= shallowLength_ from what SortAndCountShallow
  // found.
  void EmitShallow(int C, bool keepSingles);
  // Counts length C <= sortLength_ from the sorted windows: the windows of
  // one pattern are neighbours, and those that can recur no more leave.
  void CountBySort(int C, bool keepSingles);
  // The first sorted window whose key, masked, is not below `prefix`.
  size_t FirstWithPrefix(uint64_t prefix, uint64_t mask) const;
  // Whether the pattern of length C at window j, 2C <= sortLength_, occurs
  // doubled: a bisection among the sorted windows (before any has left).
  bool DoubledAmongSorted(uint32_t j, int C) const;
  // Counts length C > sortLength_ by splitting the groups of C - 1.
  void CountBySplit(int C, bool keepSingles);
  // Counts length C into groups_ (and omitted_), the records in list
  // order or, without `inListOrder`, only grouped by count.
  void CountNext(int C, bool keepSingles, bool inListOrder = true);
  // The records grouped by count put in the order of a list, in place.
  void OrderRecords();
  // Those records into `list`.
  void WriteList(PatternList* list) const;
  // What one thread of a split holds: its scratch, and where the parts it
  // keeps go.
  struct Splitter {
    // The codes a group's windows add, and the group sorted by them.
    std::vector<uint32_t> scratch;
    std::vector<Dense> nextCode;
    // Per code, for splitting a group by counting: all zero between groups.
    std::vector<uint32_t> codeCount;
    std::vector<uint32_t> codeStart;
    std::vector<uint64_t> keyed;
    size_t out = 0;             // the next part's windows go to windows_[out ..]
    GroupSize* sizes = nullptr;  // and its size to sizes[parts]
    size_t parts = 0;
    size_t repeated = 0;  // windows in parts of two or more
  };
  // Splits the groups of length C - 1 in sizes_[from, to), whose windows
  // are windows_[begin, end), into `sp`.
  void SplitGroups(int C, size_t from, size_t to, size_t begin, size_t end, bool keepSingles,
                   Splitter* sp);
  // Splits a group of length C - 1 (its windows ascending, their added
  // codes in sp->nextCode) by the code that each window adds, and appends
  // the parts that stay to windows_[sp->out ..].
  void Split(int C, const uint32_t* group, size_t size, bool keepSingles, Splitter* sp);
  // Appends one part of a split (ascending windows) to windows_[sp->out ..].
  void KeepPart(int C, const uint32_t* part, size_t size, Splitter* sp);
  // Whether the pair of windows a < b of one pattern of length C agree on
  // every code through length longest_, as far as settleSpan_ allows.
  bool Settles(int C, uint32_t a, uint32_t b) const;

  std::basic_string_view<Code> codes_;
  int length_ = 0;
  bool singlesKept_ = true;
  // The codes as indices in order of first appearance, dense and packed.
  BasicPackedCodes<Code> packed_;
  int distinct_ = 0;
  int codeBits_ = 0;
  // The lengths 1 .. sortLength_ are counted from the sorted windows, the
  // first shallowLength_ of them in one pass, each with its records (first
  // window, count) in the order of the sorted windows.
  int longest_ = INT_MAX;
  // Pairs are settled from the length longest_ - kSettleSpan on, when the
  // last length is known: a pair that agrees through it is not read again.
  int settleFrom_ = INT_MAX;
  int sortLength_ = 0;
  int shallowLength_ = 0;
  std::vector<std::vector<uint32_t>> shallowFirst_;
  std::vector<std::vector<uint32_t>> shallowCount_;
  // The windows still in play: while sorted, ordered by key with their
  // codes in common with the one before; then grouped by pattern, the
  // groups one after the other, each ascending, with their sizes (each
  // with the mark of its doubled pattern) and the sizes of the next length.
  UninitHugeVector<uint32_t> windows_;
  UninitHugeVector<uint8_t> common_;
  UninitVector<GroupSize> sizes_;
  UninitVector<GroupSize> newGroups_;
  // The keys of the doubled patterns of the length being counted.
  KeySet doubled_;
  // Positions among the sorted windows of one window of each doubled
  // pattern, ascending, closed by SIZE_MAX.
  std::vector<size_t> marks_;
  // The splits' threads, kept from length to length with their scratch.
  std::vector<Splitter> splitters_;
  // The records of a length counted from the sorted windows, as those give
  // them, and their counts.
  UninitVector<RecordKey> foundFirst_;
  UninitVector<uint32_t> newSizes_;
  // The records grouped by count, then in the order of a list.
  CountGroups groups_;
  bool inListOrder_ = true;  // of the length being counted
  int32_t omitted_ = 0;
};

using WindowGroups = BasicWindowGroups<char>;
extern template class BasicWindowGroups<char>;
extern template class BasicWindowGroups<char16_t>;

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_WINDOW_GROUPS_H_
