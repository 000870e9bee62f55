#include "base/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace mirvo {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateHuge(size_t bytes) {
  if (bytes < kHugeFrom) {
    void* p = std::malloc(std::max<size_t>(bytes, 1));
    if (!p) throw std::bad_alloc();
    return p;
  }
  // One huge page more than needed, and the ends cut to a huge-page
  // boundary.
  const size_t size = Rounded(bytes);
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > begin) munmap(mapped, aligned - begin);
  const uintptr_t end = begin + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system says no, the pages stay small.
  madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

void FreeHuge(void* p, size_t bytes) {
  if (bytes < kHugeFrom) {
    std::free(p);
  } else {
    munmap(p, Rounded(bytes));
  }
}

void ReleaseTail(void* p, size_t used, size_t bytes) {
  if (bytes < kHugeFrom) return;  // not mapped for itself
  constexpr size_t kPage = 4096;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (begin + used + kPage - 1) / kPage * kPage;
  const uintptr_t end = begin + Rounded(bytes);
  if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

}  // namespace mirvo
