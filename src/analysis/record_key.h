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
// size, the same mark as a record key, and in the top bit whether it is a
// pair of windows known to agree through every length still to be counted
// (settled: it is neither split nor read again). Laid out as RecordKey.
class GroupSize {
 public:
  GroupSize() = default;  // trivial, as RecordKey
  static constexpr GroupSize Of(uint32_t size, bool doubled, bool settled = false) {
    assert(size <= kMaxGroupSize);
    return GroupSize((settled ? kSettledBit : 0u) | (size << 1) | (doubled ? 1u : 0u));
  }
  constexpr uint32_t size() const { return (bits_ & ~kSettledBit) >> 1; }
  constexpr bool doubled() const { return (bits_ & 1) != 0; }
  constexpr bool settled() const { return (bits_ & kSettledBit) != 0; }

 private:
  static constexpr uint32_t kSettledBit = uint32_t{1} << 31;
  // 30 bits of size, which every series' windows fit.
  static constexpr uint32_t kMaxGroupSize = (uint32_t{1} << 30) - 1;
  static_assert(static_cast<uint32_t>(kLongestSeries) <= kMaxGroupSize, "groups must fit 30 bits");
  explicit constexpr GroupSize(uint32_t bits) : bits_(bits) {}
  uint32_t bits_;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_RECORD_KEY_H_
