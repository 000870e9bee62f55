#include "analysis/lms_sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#include "analysis/radix_sort.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

// The buckets are the top this many bits of a position's first key: 2^16
// counts a thread, in its own cache.
constexpr int kLmsBucketBits = 16;
// How many positions ahead a bucket's key reads fetch their values: the
// reads are at random in the text.
constexpr size_t kKeyAhead = 16;
// A thread takes this many buckets at a time from the common count.
constexpr size_t kBucketsPerTake = 64;

template <typename Typed>
class LmsText {
 public:
  LmsText(const Typed* T, size_t n, size_t values) : T_(T), n_(n) {
    bits_ = std::max(1, static_cast<int>(std::bit_width(std::max<size_t>(values, 2) - 1)));
    per_ = static_cast<size_t>(64 / bits_);
    const int width = bits_ * static_cast<int>(per_);
    shift_ = width > kLmsBucketBits ? width - kLmsBucketBits : 0;
    buckets_ = size_t{1} << (width - shift_);
  }

  size_t buckets() const { return buckets_; }

  bool Lms(size_t p) const { return p > 0 && (T_[p] & 1) != 0 && (T_[p - 1] & 1) == 0; }

  // The first `per` values of the LMS substring at p packed, the first in
  // the highest bits, and 0 (below every value) past its end: equal
  // substrings have one key, and so one bucket.
  uint64_t Key(size_t p) const {
    uint64_t key = T_[p];
    size_t used = 1;
    // The sentinel's substring is itself alone; every other ends at the
    // next LMS position, the sentinel at the latest.
    if (p + 1 < n_) {
      for (; used < per_; ++used) {
        key = key << bits_ | T_[p + used];
        if (Lms(p + used)) {
          ++used;
          break;
        }
      }
    }
    for (; used < per_; ++used) key <<= bits_;
    return key;
  }

  size_t Bucket(size_t p) const { return static_cast<size_t>(Key(p) >> shift_); }

  // The order of the LMS substrings at p and q: negative, 0 (one
  // substring) or positive. Value by value until they differ or both end,
  // the end being an LMS position in both at once where their values
  // agreed so far (the sentinel, an LMS position, ends every walk).
  int Compare(size_t p, size_t q) const {
    for (size_t k = 0; p + k < n_ && q + k < n_; ++k) {
      const Typed a = T_[p + k];
      const Typed b = T_[q + k];
      if (a != b) return a < b ? -1 : 1;
      if (k > 0 && Lms(p + k)) return 0;
    }
    return 0;
  }

 private:
  const Typed* T_;
  size_t n_;
  int bits_ = 1;
  size_t per_ = 64;
  int shift_ = 0;
  size_t buckets_ = 1;
};

struct Entry {
  uint64_t key;
  uint32_t at;
};

}  // namespace

template <typename Typed>
bool NameLmsSubstrings(const Typed* T, size_t n, size_t values, uint32_t* SA, size_t* count,
                       uint32_t* names, int threads) {
  const LmsText<Typed> text(T, n, values);
  const size_t buckets = text.buckets();
  const int slices = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, n));
  const auto sliceOf = [&](size_t total, int t) { return total * static_cast<size_t>(t) / static_cast<size_t>(slices); };
  // Each thread deals a slice of the text: first counting its LMS
  // positions per bucket, then placing them.
  std::vector<uint32_t> counts(static_cast<size_t>(slices) * buckets, 0);
  const auto deal = [&](int t, bool place) {
    uint32_t* c = counts.data() + static_cast<size_t>(t) * buckets;
    for (size_t p = sliceOf(n, t); p < sliceOf(n, t + 1); ++p) {
      if (!text.Lms(p)) continue;
      const size_t b = text.Bucket(p);
      if (place) {
        SA[c[b]++] = static_cast<uint32_t>(p);
      } else {
        ++c[b];
      }
    }
  };
  OnThreads(slices, [&](int t) { deal(t, false); });
  std::vector<uint32_t> start(buckets + 1);
  const size_t n1 = StartsFromThreadCounts(counts.data(), static_cast<size_t>(slices), buckets,
                                           start.data(), [](size_t) { return true; });
  for (size_t b = 0; b < buckets; ++b) {
    if (start[b + 1] - start[b] > kMaxLmsBucket) return false;
  }
  OnThreads(slices, [&](int t) { deal(t, true); });
  // Each bucket sorted, and each of its substrings marked where it differs
  // from the one before (equal substrings share a bucket, the first key).
  std::vector<uint8_t> differs(n1);
  std::vector<uint32_t> distinct(buckets, 0);
  // Runs work(b, scratch) for every bucket b on the threads, each taking
  // kBucketsPerTake buckets at a time, with a scratch list of its own.
  const auto eachBucket = [&](const auto& work) {
    std::atomic<size_t> next{0};
    OnThreads(slices, [&](int) {
      std::vector<Entry> scratch;
      for (size_t from; (from = next.fetch_add(kBucketsPerTake, std::memory_order_relaxed)) < buckets;) {
        for (size_t b = from; b < std::min(buckets, from + kBucketsPerTake); ++b) work(b, scratch);
      }
    });
  };
  const auto less = [&](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : text.Compare(a.at, b.at) < 0;
  };
  eachBucket([&](size_t b, std::vector<Entry>& entries) {
    const size_t lo = start[b];
    const size_t m = start[b + 1] - lo;
    if (m == 0) return;
    entries.resize(m);
    for (size_t j = 0; j < m; ++j) {
      if (j + kKeyAhead < m) __builtin_prefetch(T + SA[lo + j + kKeyAhead]);
      entries[j] = {text.Key(SA[lo + j]), SA[lo + j]};
    }
    if (m > 1) std::sort(entries.begin(), entries.end(), less);
    uint32_t here = 0;
    for (size_t j = 0; j < m; ++j) {
      SA[lo + j] = entries[j].at;
      const bool d = j == 0 || text.Compare(entries[j - 1].at, entries[j].at) != 0;
      differs[lo + j] = d ? 1 : 0;
      here += d ? 1 : 0;
    }
    distinct[b] = here;
  });
  // The names: each bucket's from the count of those before it. The slots
  // after the positions hold the names at n1 + p / 2 (two LMS positions
  // are at least two apart), the rest kEmptySlot.
  std::vector<uint32_t> firstName(buckets + 1);
  firstName[0] = 0;
  for (size_t b = 0; b < buckets; ++b) firstName[b + 1] = firstName[b] + distinct[b];
  OnThreads(slices, [&](int t) {
    std::fill(SA + n1 + sliceOf(n - n1, t), SA + n1 + sliceOf(n - n1, t + 1), kEmptySlot);
  });
  eachBucket([&](size_t b, std::vector<Entry>&) {
    uint32_t name = firstName[b];
    for (size_t k = start[b]; k < start[b + 1]; ++k) {
      name += differs[k];
      SA[n1 + SA[k] / 2] = name - 1;
    }
  });
  *count = n1;
  *names = firstName[buckets];
  return true;
}

template bool NameLmsSubstrings<uint8_t>(const uint8_t*, size_t, size_t, uint32_t*, size_t*,
                                         uint32_t*, int);
template bool NameLmsSubstrings<uint16_t>(const uint16_t*, size_t, size_t, uint32_t*, size_t*,
                                          uint32_t*, int);
template bool NameLmsSubstrings<uint32_t>(const uint32_t*, size_t, size_t, uint32_t*, size_t*,
                                          uint32_t*, int);

}  // namespace mirvo
