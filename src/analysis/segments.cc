/*
 * Finds by binary search over ascending joint positions which windows bridge segments and where
 * the others lie once joints are left out.
 */
#include "analysis/segments.h"

#include <algorithm>

namespace mirvo {

Segments::Segments(const std::vector<int64_t>& lengths) {
  for (const int64_t n : lengths) {
    if (n <= 0) continue;
    // Joints already placed shift the later ones: lengths 3, 0, 2, 4 give joints at 3 and 6.
    if (!lengths_.empty()) joints_.push_back(codes_ + static_cast<int64_t>(joints_.size()));
    lengths_.push_back(n);
    codes_ += n;
  }
}

int64_t Segments::Windows(int C) const {
  int64_t windows = 0;
  for (const int64_t n : lengths_) windows += std::max<int64_t>(0, n - C + 1);
  return windows;
}

bool Segments::Bridges(int64_t offset, int C) const {
  const auto next = std::lower_bound(joints_.begin(), joints_.end(), offset);
  return next != joints_.end() && *next < offset + C;
}

int64_t Segments::Unjoined(int64_t offset) const {
  // With joints at 3 and 6, offset 4 becomes 3.
  return offset - (std::lower_bound(joints_.begin(), joints_.end(), offset) - joints_.begin());
}

}  // namespace mirvo
