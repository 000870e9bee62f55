#include "analysis/packed_codes.h"

#include <algorithm>
#include <array>

namespace mirvo {

int IndexCodes(std::string_view codes, std::array<uint8_t, 256>* index) {
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (const char ch : codes) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (!seen[u]) {
      seen[u] = true;
      (*index)[u] = static_cast<uint8_t>(distinct++);
    }
  }
  return distinct;
}

PackedCodes::PackedCodes(std::string_view codes) : size_(codes.size()) {
  std::array<uint8_t, 256> codeIndex{};
  distinct_ = IndexCodes(codes, &codeIndex);
  while ((1 << codeBits_) < distinct_) ++codeBits_;
  dense_.resize(size_ + kCodePadding);
  for (size_t i = 0; i < size_; ++i) dense_[i] = codeIndex[static_cast<unsigned char>(codes[i])];
  std::fill(dense_.begin() + static_cast<std::ptrdiff_t>(size_), dense_.end(), 0);
}

void PackedCodes::Pack() {
  const size_t n = size_;
  packed_.assign((n * static_cast<size_t>(codeBits_) + 7) / 8 + kCodePadding, 0);
  if (codeBits_ == 0) return;
  uint64_t acc = 0;
  int held = 0;
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    acc = (acc << codeBits_) | dense_[i];
    held += codeBits_;
    if (held >= 8) {
      held -= 8;
      packed_[at++] = static_cast<uint8_t>(acc >> held);
    }
  }
  if (held > 0) packed_[at] = static_cast<uint8_t>(acc << (8 - held));
}

}  // namespace mirvo
