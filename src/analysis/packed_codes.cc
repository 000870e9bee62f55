/*
 * Renumbers a sequence's codes densely, then, when Pack is called, writes those numbers as one
 * high-bit-first stream for KeyAt to load from.
 */
#include "analysis/packed_codes.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mirvo {

template <typename Code>
BasicPackedCodes<Code>::BasicPackedCodes(std::basic_string_view<Code> codes) : size_(codes.size()) {
  std::vector<Dense> codeIndex(CodeUnit<Code>::kValues);
  distinct_ = IndexCodes<Code>(codes, codeIndex.data());
  while ((1 << codeBits_) < distinct_) ++codeBits_;
  dense_.resize(size_ + kCodePadding);
  for (size_t i = 0; i < size_; ++i) dense_[i] = codeIndex[CodeUnit<Code>::Value(codes[i])];
  std::fill(dense_.begin() + static_cast<std::ptrdiff_t>(size_), dense_.end(), 0);
}

template <typename Code>
void BasicPackedCodes<Code>::Pack() {
  const size_t n = size_;
  packed_.assign((n * static_cast<size_t>(codeBits_) + 7) / 8 + kCodePadding, 0);
  if (codeBits_ == 0) return;
  uint64_t acc = 0;
  int held = 0;
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    // Bits already written out stay in acc and drift off its top; at most 7 unwritten ones precede
    // the new code, so none still needed is lost.
    acc = (acc << codeBits_) | dense_[i];
    held += codeBits_;
    // A code of more than 8 bits can complete two bytes.
    while (held >= 8) {
      held -= 8;
      packed_[at++] = static_cast<uint8_t>(acc >> held);
    }
  }
  // The 1 to 7 bits left over go to the top of the last byte: five 3-bit codes leave 7, shifted up
  // by 1.
  if (held > 0) packed_[at] = static_cast<uint8_t>(acc << (8 - held));
}

template class BasicPackedCodes<char>;
template class BasicPackedCodes<char16_t>;

}  // namespace mirvo
