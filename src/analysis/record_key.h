// The words in which the counters hold a pattern's record before it has
// statistics: a first window, or a group's size, with one mark beside it
// that says whether the pattern's doubled form occurs.
#ifndef MIRVO_ANALYSIS_RECORD_KEY_H_
#define MIRVO_ANALYSIS_RECORD_KEY_H_

#include <cassert>
#include <cstdint>

#include "mirvo/limits.h"

namespace mirvo {

// The largest first window or size a word can hold: 31 bits, the mark
// taking the lowest.
inline constexpr uint32_t kMaxMarkedValue = (uint32_t{1} << 31) - 1;
static_assert(static_cast<uint32_t>(kLongestSeries) <= kMaxMarkedValue, "windows and counts must fit a record key");

// A record's key: its first window times two, plus one when its doubled
// form occurs. Keys ascend as the first windows do, which is the order of
// a list's records of one count, so the keys themselves are what the
// exchange order sorts.
class RecordKey {
 public:
  // Trivial, so that an array of keys grown for filling is not first
  // written with zeros.
  RecordKey() = default;
  static constexpr RecordKey Of(uint32_t first, bool doubled) {
    assert(first <= kMaxMarkedValue);
    return RecordKey((first << 1) | (doubled ? 1u : 0u));
  }
  static constexpr RecordKey FromBits(uint32_t bits) { return RecordKey(bits); }

  constexpr uint32_t first() const { return bits_ >> 1; }
  constexpr bool doubled() const { return (bits_ & 1) != 0; }
  constexpr uint32_t bits() const { return bits_; }
  constexpr RecordKey WithDoubled() const { return RecordKey(bits_ | 1); }
  friend constexpr bool operator==(RecordKey a, RecordKey b) { return a.bits_ == b.bits_; }
  friend constexpr bool operator<(RecordKey a, RecordKey b) { return a.bits_ < b.bits_; }

 private:
  explicit constexpr RecordKey(uint32_t bits) : bits_(bits) {}
  uint32_t bits_;
};

// A group of windows of one pattern as the splitting counter holds it: its
// size, and the same mark as a record key. Laid out as RecordKey.
class GroupSize {
 public:
  GroupSize() = default;  // trivial, as RecordKey
  static constexpr GroupSize Of(uint32_t size, bool doubled) {
    assert(size <= kMaxMarkedValue);
    return GroupSize((size << 1) | (doubled ? 1u : 0u));
  }
  constexpr uint32_t size() const { return bits_ >> 1; }
  constexpr bool doubled() const { return (bits_ & 1) != 0; }

 private:
  explicit constexpr GroupSize(uint32_t bits) : bits_(bits) {}
  uint32_t bits_;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_RECORD_KEY_H_
