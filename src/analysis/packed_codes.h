// A sequence as the window counter reads it: each code replaced by its
// index in order of first appearance, a byte each (two for state numbers), and the same indices
// packed a few bits each so that the leading codes of any window come from
// one 64-bit load.
#ifndef MIRVO_ANALYSIS_PACKED_CODES_H_
#define MIRVO_ANALYSIS_PACKED_CODES_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "analysis/code_unit.h"
#include "base/huge_pages.h"

namespace mirvo {

// Zero bytes after both arrays, which loads of several codes at once may
// read past the last code: 8 bytes would do for a load, the rest keeps
// reads of a byte string a little way ahead (the doubled-key finder reads
// 64 + 8 bytes on from a position) inside the array.
inline constexpr size_t kCodePadding = 128;
// The bits of codes one key holds: a load of 64 bits from the byte of a
// window's first code, shifted by the up to 7 bits before it.
inline constexpr int kKeyBits = 57;

// The highest `bits` bits set (0 <= bits <= 64).
inline uint64_t TopBits(int bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }

// 8 bytes from p, the first in the highest bits, or in the lowest.
inline uint64_t LoadHighFirst(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline uint64_t LoadLittle(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Numbers the distinct letters of a sequence 0, 1, ... in order of first
// appearance into `index` (by byte) and returns how many there are.
inline int IndexCodes(std::string_view codes, std::array<uint8_t, 256>* index) {
  return IndexCodes<char>(codes, index->data());
}

template <typename Code>
class BasicPackedCodes {
 public:
  using Dense = typename CodeUnit<Code>::Dense;
  // Indexes the codes; the packed form waits for Pack.
  explicit BasicPackedCodes(std::basic_string_view<Code> codes);

  size_t size() const { return size_; }
  int distinct() const { return distinct_; }
  // Bits of one code in a key: the fewest that number the distinct codes.
  int codeBits() const { return codeBits_; }
  // The codes' indices, followed by kCodePadding zeros.
  const Dense* dense() const { return dense_.data(); }

  // Fills the packed form.
  void Pack();
  // After Pack: the codes from window j on, the first in the highest bits,
  // as many whole codes as fit kKeyBits and then the bits of the next,
  // zero past the end of the sequence. Mask with TopBits(codeBits() * C)
  // for the first C codes, C * codeBits() <= kKeyBits.
  uint64_t KeyAt(size_t j) const {
    const uint64_t bit = static_cast<uint64_t>(codeBits_) * j;
    return LoadHighFirst(packed_.data() + (bit >> 3)) << (bit & 7);
  }
  const uint8_t* packed() const { return packed_.data(); }

 private:
  size_t size_ = 0;
  int distinct_ = 0;
  int codeBits_ = 0;
  UninitHugeVector<Dense> dense_;
  UninitHugeVector<uint8_t> packed_;
};

using PackedCodes = BasicPackedCodes<char>;

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PACKED_CODES_H_
