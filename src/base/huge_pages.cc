#include "base/huge_pages.h"

#include <algorithm>

#include <sys/mman.h>

namespace mirvo {

void* AllocateHuge(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  void* p = nullptr;
  if (bytes >= kHugeFrom) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
    // Only a hint: where the system says no, the pages stay small.
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(std::max<size_t>(bytes, 1));
  }
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace mirvo
