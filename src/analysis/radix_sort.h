// The radix sort of the window counter: 64-bit entries, each a key in the
// high bits above a 32-bit payload (a window), ordered by key and then by
// payload, in passes whose digit counts stay in the first-level cache.
#ifndef MIRVO_ANALYSIS_RADIX_SORT_H_
#define MIRVO_ANALYSIS_RADIX_SORT_H_

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace mirvo {

// Parts of at most this many entries are sorted by insertion: a digit
// pass over them costs more than the few moves they need.
inline constexpr size_t kInsertionSortMax = 16;
// A pass takes at most this many bits of the key: its 2^11 digit counts
// stay in the first-level cache.
inline constexpr int kDigitBits = 11;
// Parts larger than this many entries (8 bytes each, twice) are split by
// their highest digit before they are sorted, so that every part is sorted
// in the cache. Splitting costs a pass of its own and leaves many small
// parts, so parts of a few megabytes, which the last level of the cache
// holds, are sorted whole.
inline constexpr size_t kCachedEntries = size_t{1} << 17;

// Replaces counts[0 .. n) by where each digit's entries start when they
// are laid out in digit order, and returns the total: the middle step of
// every counting sort (histogram, starts, scatter).
template <typename Count>
inline Count StartsFromCounts(Count* counts, size_t n) {
  Count at = 0;
  for (size_t d = 0; d < n; ++d) {
    const Count here = counts[d];
    counts[d] = at;
    at += here;
  }
  return at;
}

// The middle step of a counting sort whose histogram was taken by several
// threads, each over its own slice of the input: counts[t * buckets + b]
// holds thread t's entries of bucket b. Replaces each by where those
// entries start when the buckets are laid out in order and, within a
// bucket, the threads in order (so a stable scatter by slices stays
// stable), sets start[b] to where bucket b starts and start[buckets] to
// the total, and returns the total. A bucket for which keep(b) is false
// takes no room.
template <typename Count, typename Keep>
inline Count StartsFromThreadCounts(Count* counts, size_t threads, size_t buckets, Count* start,
                                    Keep keep) {
  Count at = 0;
  for (size_t b = 0; b < buckets; ++b) {
    start[b] = at;
    for (size_t t = 0; t < threads; ++t) {
      Count& c = counts[t * buckets + b];
      const Count here = c;
      c = at;
      if (keep(b)) at += here;
    }
  }
  start[buckets] = at;
  return at;
}

// Orders a[0 .. size) ascending.
inline void InsertionSort(uint64_t* a, size_t size) {
  for (size_t i = 1; i < size; ++i) {
    const uint64_t entry = a[i];
    size_t k = i;
    for (; k > 0 && a[k - 1] > entry; --k) a[k] = a[k - 1];
    a[k] = entry;
  }
}

// Takes entries whose bits above 32 + `bits` are all equal (0 <= bits <=
// 32) and whose low 32 bits ascend in a[0 .. size), and orders them
// ascending: by the key bits, and within one key by the low 32, as they
// stood (the digit passes are stable and never read the low 32). tmp has
// room for `size` entries, whose contents are lost. Sizes below 2^32.
// Unsafe if the low 32 bits do not ascend: the small parts, sorted by
// insertion, would order them and the large ones would not.
inline void SortEntries(uint64_t* a, uint64_t* tmp, size_t size, int bits) {
  assert(bits >= 0 && bits <= 32);
  if (size <= kInsertionSortMax || bits == 0) {
    InsertionSort(a, size);
    return;
  }
  std::array<uint32_t, size_t{1} << kDigitBits> count;
  if (size > kCachedEntries && bits > kDigitBits) {
    const int shift = 32 + bits - kDigitBits;
    const uint64_t mask = (uint64_t{1} << kDigitBits) - 1;
    count.fill(0);
    for (size_t i = 0; i < size; ++i) ++count[(a[i] >> shift) & mask];
    std::array<uint32_t, size_t{1} << kDigitBits> start = count;
    StartsFromCounts(start.data(), start.size());
    std::array<uint32_t, size_t{1} << kDigitBits> next = start;
    for (size_t i = 0; i < size; ++i) tmp[next[(a[i] >> shift) & mask]++] = a[i];
    std::copy(tmp, tmp + size, a);
    for (size_t d = 0; d < count.size(); ++d) {
      SortEntries(a + start[d], tmp + start[d], count[d], bits - kDigitBits);
    }
    return;
  }
  // In passes of at most kDigitBits bits, least significant first.
  const int passes = (bits + kDigitBits - 1) / kDigitBits;
  const int digitBits = (bits + passes - 1) / passes;
  const uint64_t mask = (uint64_t{1} << digitBits) - 1;
  const size_t digits = size_t{1} << digitBits;
  uint64_t* from = a;
  uint64_t* to = tmp;
  for (int p = 0; p < passes; ++p) {
    const int shift = 32 + p * digitBits;
    std::fill_n(count.begin(), digits, 0);
    for (size_t i = 0; i < size; ++i) ++count[(from[i] >> shift) & mask];
    if (*std::max_element(count.begin(), count.begin() + digits) == size) continue;  // one digit
    StartsFromCounts(count.data(), digits);
    for (size_t i = 0; i < size; ++i) to[count[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::copy(from, from + size, a);
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_RADIX_SORT_H_
