// Memory for long arrays that are read or written at random: in huge pages
// where the system allows, so that touching them costs few page faults and
// a random access no page-table walk.
#ifndef MIRVO_BASE_HUGE_PAGES_H_
#define MIRVO_BASE_HUGE_PAGES_H_

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace mirvo {

// `bytes` of memory, given back with FreeHuge(p, bytes). From kHugeFrom
// bytes on it is mapped for itself, in whole huge pages, and goes back to
// the system when freed, unless a KeepFreedHugeBlocks lives. Throws
// std::bad_alloc.
void* AllocateHuge(size_t bytes);
void FreeHuge(void* p, size_t bytes);

// While one of these lives (on any thread), the blocks mapped for
// themselves that are freed are kept, and AllocateHuge hands out the
// smallest that holds what it is asked for, cut to size, instead of
// mapping new pages: a fresh page is zeroed by the system, at well below
// the speed of memory on some virtual machines, and a long series' counting
// frees and asks for arrays of its size at every length. Where none held
// is large enough, all are given back before new pages are mapped, so
// that kept blocks never add to what is mapped. A block handed out again
// is resident in full, where fresh pages count only once written, so an
// array reserved larger than it is filled takes PlainPageAllocator. The
// last one to end gives back what is kept. A block handed out again holds
// what its last user left, not zeros.
class KeepFreedHugeBlocks {
 public:
  KeepFreedHugeBlocks();
  ~KeepFreedHugeBlocks();
  KeepFreedHugeBlocks(const KeepFreedHugeBlocks&) = delete;
  KeepFreedHugeBlocks& operator=(const KeepFreedHugeBlocks&) = delete;
};

// Arrays smaller than this stay in ordinary pages: rounding them up to a
// huge page would waste more than it saves.
inline constexpr size_t kHugeFrom = size_t{4} << 20;

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateHuge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeHuge(p, n * sizeof(T)); }
  // Growing by resize() leaves numbers as they come (zero from fresh pages,
  // or what was there) rather than writing zeros over the whole array: the
  // arrays are filled before they are read.
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const HugePageAllocator&) const = default;
};

// A std::vector in AllocateHuge's memory that, unlike std::vector, does
// not value-initialise what it grows by: resize(n) and UninitHugeVector(n)
// leave new elements of a trivial type as the memory had them (zero from
// fresh pages, else what an earlier array left there), so that a long
// array filled right after pays no pass of zeros. Class types with
// initialisers are still constructed; resize(n, value) and assign(n, value)
// write as usual. Fill before reading.
template <typename T>
using UninitHugeVector = std::vector<T, HugePageAllocator<T>>;

// As AllocateHuge and FreeHuge, but from kHugeFrom bytes on always in
// fresh ordinary pages, resident only once written (kept blocks are given
// back first, so that they too never add to what is mapped); freed, a
// block is kept as AllocateHuge's are.
void* AllocatePlain(size_t bytes);
void FreePlain(void* p, size_t bytes);

// An allocator like HugePageAllocator in AllocatePlain's pages, for long
// arrays read and written in order that are reserved larger than they are
// filled, or filled by several threads from far apart: a kept block would
// be resident in full, and a huge page per thread would hold far more
// than each writes.
template <typename T>
struct PlainPageAllocator : HugePageAllocator<T> {
  PlainPageAllocator() = default;
  template <typename U>
  PlainPageAllocator(const PlainPageAllocator<U>&) {}
  template <typename U>
  struct rebind {
    using other = PlainPageAllocator<U>;
  };
  T* allocate(size_t n) { return static_cast<T*>(AllocatePlain(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreePlain(p, n * sizeof(T)); }
  bool operator==(const PlainPageAllocator&) const = default;
};
template <typename T>
using UninitVector = std::vector<T, PlainPageAllocator<T>>;

// Gives the system back the whole pages of a block from AllocateHuge past
// its first `used` bytes; they read as zero if touched again.
void ReleaseTail(void* p, size_t used, size_t bytes);

// The room of `v` past its size, given back; the vector keeps its capacity.
template <typename T>
void ReleaseUnused(UninitHugeVector<T>* v) {
  ReleaseTail(v->data(), v->size() * sizeof(T), v->capacity() * sizeof(T));
}

}  // namespace mirvo

#endif  // MIRVO_BASE_HUGE_PAGES_H_
