#include "analysis/doubled_keys.h"

#include <cassert>

namespace mirvo {

namespace {

// Bit k set when byte k (in memory order) of x is zero (Hacker's Delight,
// 2nd ed., section 6-1), gathered into the low 8 bits by one multiplication
// whose partial products do not overlap.
uint32_t ZeroBytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  const uint64_t high = ~(((x & kLow7) + kLow7) | x | kLow7);
  return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// Fibonacci hashing (Knuth TAOCP vol. 3, 6.4): the top bits of the key
// times 2^64 / phi.
uint64_t HashSlot(uint64_t key, int logSlots) {
  return (key * 0x9e3779b97f4a7c15ull) >> (64 - logSlots);
}

}  // namespace

void KeySet::Clear() {
  slots_.assign(64, 0);
  size_ = 0;
}

size_t KeySet::SlotOf(uint64_t marked) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = HashSlot(marked, __builtin_ctzll(slots_.size()));
  while (slots_[slot] != 0 && slots_[slot] != marked) slot = (slot + 1) & mask;
  return slot;
}

void KeySet::Insert(uint64_t key) {
  const uint64_t marked = key | 1;
  const size_t slot = SlotOf(marked);
  if (slots_[slot] == marked) return;
  slots_[slot] = marked;
  if (2 * ++size_ <= slots_.size()) return;
  // Half full: twice the slots.
  std::vector<uint64_t> old(2 * slots_.size(), 0);
  old.swap(slots_);
  for (const uint64_t k : old) {
    if (k != 0) slots_[SlotOf(k)] = k;
  }
}

bool KeySet::Contains(uint64_t key) const {
  return size_ > 0 && slots_[SlotOf(key | 1)] != 0;
}

namespace {

// Bit q of the result says that dense[q] equals dense[q + c], q < 64.
inline uint64_t AgreeBits(const uint8_t* dense, size_t c) {
  uint64_t agree = 0;
  for (size_t q = 0; q < 64; q += 8) {
    const uint64_t x = LoadLittle(dense + q) ^ LoadLittle(dense + q + c);
    agree |= static_cast<uint64_t>(ZeroBytes(x)) << q;
  }
  return agree;
}
inline uint64_t AgreeBits(const uint16_t* dense, size_t c) {
  uint64_t agree = 0;
  for (size_t q = 0; q < 64; ++q) agree |= static_cast<uint64_t>(dense[q] == dense[q + c]) << q;
  return agree;
}

}  // namespace

template <typename Code>
void FindDoubledKeys(const BasicPackedCodes<Code>& codes, int C, KeySet* out) {
  assert(C >= 1 && C <= kLongestDoubled && C * codes.codeBits() <= kKeyBits);
  out->Clear();
  const size_t n = codes.size();
  const size_t c = static_cast<size_t>(C);
  if (n < 2 * c) return;
  // Bit i of `agree` says that codes i and i + C are equal, for
  // i < n - C; the doubled pattern starts at j when bits j .. j + C - 1
  // are all set. The loads read up to 64 + 8 bytes past a position, which
  // the padding holds.
  const size_t positions = n - c;
  const auto* dense = codes.dense();
  const uint64_t prefixMask = TopBits(codes.codeBits() * C);
  uint64_t previous = 0;
  uint64_t lastKey = 1;  // no key: keys leave the low bit clear
  // Where the current stretch of consecutive doubled windows began, and
  // the last such window: C windows on, a doubled window has the pattern
  // of the one C back, so a long stretch has only C patterns.
  size_t stretchBegin = 0;
  size_t lastFound = SIZE_MAX - 1;
  for (size_t base = 0; base < positions; base += 64) {
    uint64_t agree = AgreeBits(dense + base, c);
    if (positions - base < 64) agree &= (uint64_t{1} << (positions - base)) - 1;
    // Bit 64 + e of `ends` is set when the C bits up to e are all set: the
    // AND of the word pair shifted by 0 .. C - 1, by doubling.
    const unsigned __int128 pair = (static_cast<unsigned __int128>(agree) << 64) | previous;
    unsigned __int128 ends = ~static_cast<unsigned __int128>(0);
    unsigned __int128 power = pair;
    int shift = 0;
    for (int k = 0; (1 << k) <= C; ++k) {
      if ((C >> k) & 1) {
        ends &= power << shift;
        shift += 1 << k;
      }
      power &= power << (1 << k);
    }
    uint64_t found = static_cast<uint64_t>(ends >> 64);
    previous = agree;
    while (found != 0) {
      const size_t e = base + static_cast<size_t>(__builtin_ctzll(found));
      found &= found - 1;
      if (e != lastFound + 1) stretchBegin = e;
      lastFound = e;
      if (e - stretchBegin >= c) continue;
      const uint64_t key = codes.KeyAt(e + 1 - c) & prefixMask;
      // Doubled windows come in runs of one pattern (a run of one code).
      if (key == lastKey) continue;
      lastKey = key;
      out->Insert(key);
    }
  }
}

template void FindDoubledKeys<char>(const BasicPackedCodes<char>&, int, KeySet*);
template void FindDoubledKeys<char16_t>(const BasicPackedCodes<char16_t>&, int, KeySet*);

}  // namespace mirvo
