#include "base/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace mirvo {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// The blocks kept while a KeepFreedHugeBlocks lives, each a whole number
// of huge pages, and how many of those live.
struct Kept {
  void* p;
  size_t size;
};
struct KeptBlocks {
  std::mutex mutex;
  std::vector<Kept> blocks;
  int keepers = 0;
};
// Never destroyed: blocks may be freed by destructors that run at exit.
KeptBlocks& Keeper() {
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

// Gives back every kept block; the mutex held.
void GiveBackKept(KeptBlocks* kept) {
  for (const Kept& b : kept->blocks) munmap(b.p, b.size);
  kept->blocks.clear();
}

}  // namespace

KeepFreedHugeBlocks::KeepFreedHugeBlocks() {
  KeptBlocks& kept = Keeper();
  std::lock_guard<std::mutex> lock(kept.mutex);
  ++kept.keepers;
}

KeepFreedHugeBlocks::~KeepFreedHugeBlocks() {
  KeptBlocks& kept = Keeper();
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (--kept.keepers == 0) GiveBackKept(&kept);
}

namespace {

// A block of `bytes`, from kHugeFrom on mapped for itself in whole huge
// pages: with `huge` a kept one if one is large enough, else fresh pages
// hinted to be huge ones; without, always fresh ordinary pages.
void* Allocate(size_t bytes, bool huge) {
  if (bytes < kHugeFrom) {
    void* p = std::malloc(std::max<size_t>(bytes, 1));
    if (!p) throw std::bad_alloc();
    return p;
  }
  // One huge page more than needed, and the ends cut to a huge-page
  // boundary.
  const size_t size = Rounded(bytes);
  {
    KeptBlocks& kept = Keeper();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<Kept>& blocks = kept.blocks;
    size_t best = blocks.size();
    for (size_t i = 0; i < blocks.size() && huge; ++i) {
      if (blocks[i].size >= size && (best == blocks.size() || blocks[i].size < blocks[best].size)) {
        best = i;
      }
    }
    if (best < blocks.size()) {
      const Kept b = blocks[best];
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(best));
      if (b.size > size) munmap(static_cast<char*>(b.p) + size, b.size - size);
      return b.p;
    }
    GiveBackKept(&kept);
  }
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
  if (huge) madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace

void* AllocateHuge(size_t bytes) { return Allocate(bytes, true); }

void FreeHuge(void* p, size_t bytes) {
  if (bytes < kHugeFrom) {
    std::free(p);
  } else {
    KeptBlocks& kept = Keeper();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.keepers > 0) {
      // Freeing may not throw: a block that finds no room in the list goes.
      try {
        kept.blocks.push_back({p, Rounded(bytes)});
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    munmap(p, Rounded(bytes));
  }
}

void* AllocatePlain(size_t bytes) { return Allocate(bytes, false); }

void FreePlain(void* p, size_t bytes) { FreeHuge(p, bytes); }

void ReleaseTail(void* p, size_t used, size_t bytes) {
  if (bytes < kHugeFrom) return;  // not mapped for itself
  constexpr size_t kPage = 4096;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (begin + used + kPage - 1) / kPage * kPage;
  const uintptr_t end = begin + Rounded(bytes);
  if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

}  // namespace mirvo
