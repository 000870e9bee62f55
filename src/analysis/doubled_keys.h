// Finds the patterns of one length whose doubled form (the pattern followed
// by itself) occurs, as the keys of their first C codes: a pass over the
// sequence that compares it with itself C codes on, 64 positions a step.
#ifndef MIRVO_ANALYSIS_DOUBLED_KEYS_H_
#define MIRVO_ANALYSIS_DOUBLED_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/packed_codes.h"

namespace mirvo {

// A set of 64-bit keys whose lowest bit is clear, by open addressing.
class KeySet {
 public:
  void Clear();
  void Insert(uint64_t key);
  bool Contains(uint64_t key) const;
  size_t size() const { return size_; }
  template <typename Fn>
  void ForEach(Fn fn) const {
    for (const uint64_t marked : slots_) {
      if (marked != 0) fn(marked & ~uint64_t{1});
    }
  }

 private:
  // Where a key with its low bit set lies, or the empty slot for it.
  size_t SlotOf(uint64_t marked) const;
  std::vector<uint64_t> slots_;  // key | 1, or 0 for an empty slot
  size_t size_ = 0;
};

// The longest pattern the finder takes: a run of C agreeing positions
// ending in one 64-bit word of them begins in it or in the word before.
inline constexpr int kLongestDoubled = 64;

// Takes packed codes (Pack done) and a length C with 1 <= C <=
// kLongestDoubled and C * codeBits() <= kKeyBits. Fills `out` with
// KeyAt(j) & TopBits(codeBits() * C) for every window j whose pattern of
// length C is followed by itself, j + 2C <= size(), each key once.
// Time linear in the sequence; a stretch of doubled windows costs only its
// first C.
template <typename Code>
void FindDoubledKeys(const BasicPackedCodes<Code>& codes, int C, KeySet* out);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_DOUBLED_KEYS_H_
