#include "analysis/bucket_suffix_sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>
#include <vector>

#include "analysis/code_unit.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

// The first pass deals the suffixes by the first 12 bits of their packed
// codes (two codes of 52 letters, four of four letters): 4096 counts per
// thread, which stay in its cache, and buckets small enough at 10^7 codes
// to be sorted in it.
constexpr int kBucketBits = 12;
constexpr size_t kBuckets = size_t{1} << kBucketBits;
// How many suffixes ahead a bucket's key reads fetch their codes: the
// reads are at random in the text.
constexpr size_t kKeyAhead = 16;
// A thread takes its share of the tie budget from the common one in
// pieces of this many keys, so that the atomic is seldom touched.
constexpr int64_t kBudgetPiece = 4096;

// The codes as ranks 1 .. K in code order (0 past the end), packed `per`
// to a 64-bit key, the first in the highest bits.
template <typename Code>
class Packer {
 public:
  explicit Packer(std::basic_string_view<Code> s)
      : s_(s), rank_(CodeUnit<Code>::kValues, 0) {
    for (const Code c : s) rank_[CodeUnit<Code>::Value(c)] = 1;
    uint32_t next = 1;
    for (uint32_t& r : rank_) {
      const uint32_t seen = r;
      r = seen != 0 ? next : 0;
      next += seen;
    }
    bits_ = std::max(1, static_cast<int>(std::bit_width(next - 1)));
    per_ = 64 / bits_;
    width_ = bits_ * per_;
    mask_ = width_ == 64 ? ~uint64_t{0} : (uint64_t{1} << width_) - 1;
  }

  size_t per() const { return per_; }

  uint64_t Rank(size_t p) const {
    return p < s_.size() ? rank_[CodeUnit<Code>::Value(s_[p])] : 0;
  }

  // The codes p .. p + per packed, zeros for those past the end.
  uint64_t Key(size_t p) const {
    uint64_t key = 0;
    if (p + per_ <= s_.size()) {
      for (size_t j = 0; j < per_; ++j) key = key << bits_ | rank_[CodeUnit<Code>::Value(s_[p + j])];
    } else {
      for (size_t j = 0; j < per_; ++j) key = key << bits_ | Rank(p + j);
    }
    return key;
  }

  // The key of the suffix after the one whose key is `key`, p being the
  // position of its last code.
  uint64_t Next(uint64_t key, size_t p) const { return (key << bits_ | Rank(p)) & mask_; }

  size_t Bucket(uint64_t key) const { return static_cast<size_t>(key >> (width_ - kBucketBits)); }

  const Code* codes() const { return s_.data(); }

 private:
  std::basic_string_view<Code> s_;
  std::vector<uint32_t> rank_;
  int bits_ = 1;
  size_t per_ = 64;
  int width_ = 64;
  uint64_t mask_ = ~uint64_t{0};
};

struct Entry {
  uint64_t key;
  uint32_t at;
};

}  // namespace

template <typename Code>
bool BucketSuffixSort(std::basic_string_view<Code> s, uint32_t* sa, int threads) {
  const size_t n = s.size();
  if (n == 0) return true;
  const Packer<Code> pack(s);
  const size_t per = pack.per();
  const int T = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, n));
  // Each thread deals a slice of the text, keys rolled along it: first
  // counting its suffixes per bucket, then placing them.
  std::vector<uint32_t> counts(static_cast<size_t>(T) * kBuckets, 0);
  const auto deal = [&](int t, bool place) {
    const size_t lo = n * static_cast<size_t>(t) / static_cast<size_t>(T);
    const size_t hi = n * static_cast<size_t>(t + 1) / static_cast<size_t>(T);
    if (lo == hi) return;
    uint32_t* c = counts.data() + static_cast<size_t>(t) * kBuckets;
    uint64_t key = pack.Key(lo);
    for (size_t i = lo; i < hi; ++i) {
      const size_t b = pack.Bucket(key);
      if (place) {
        sa[c[b]++] = static_cast<uint32_t>(i);
      } else {
        ++c[b];
      }
      key = pack.Next(key, i + per);
    }
  };
  OnThreads(T, [&](int t) { deal(t, false); });
  // Where each thread's share of each bucket starts: bucket by bucket.
  std::vector<uint32_t> start(kBuckets + 1);
  uint32_t at = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    start[b] = at;
    for (int t = 0; t < T; ++t) {
      uint32_t& c = counts[static_cast<size_t>(t) * kBuckets + b];
      const uint32_t here = c;
      c = at;
      at += here;
    }
  }
  start[kBuckets] = at;
  OnThreads(T, [&](int t) { deal(t, true); });
  // The largest buckets first, so that no thread is left with one at the end.
  std::vector<uint32_t> order(kBuckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  std::atomic<size_t> nextBucket{0};
  std::atomic<int64_t> budget{static_cast<int64_t>(n * kTieKeysPerCode)};
  std::atomic<bool> gaveUp{false};
  const Code* codes = pack.codes();
  OnThreads(T, [&](int) {
    std::vector<Entry> tmp;
    int64_t mine = 0;  // keys this thread may read before it takes more
    const auto charge = [&](size_t keys) {
      mine -= static_cast<int64_t>(keys);
      while (mine < 0) {
        if (gaveUp.load(std::memory_order_relaxed)) return false;
        // What is left may be less than a piece: then this thread takes
        // the rest, and the others give up when they next need any.
        const int64_t need = -mine;
        const int64_t piece = std::max(kBudgetPiece, need);
        const int64_t left = budget.fetch_sub(piece, std::memory_order_relaxed);
        if (left < need) {
          gaveUp.store(true, std::memory_order_relaxed);
          return false;
        }
        mine += std::min(piece, left);
      }
      return true;
    };
    // Orders e[0 .. m), whose suffixes share their first `depth` keys and
    // hold their key number `depth`, by the keys from there on.
    const auto sortRun = [&](auto& self, Entry* e, size_t m, int depth) -> bool {
      std::sort(e, e + m, [](const Entry& a, const Entry& b) { return a.key < b.key; });
      for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && e[j].key == e[i].key) ++j;
        if (j - i > 1) {
          if (depth + 1 >= kMaxTieKeys || !charge(j - i)) {
            gaveUp.store(true, std::memory_order_relaxed);
            return false;
          }
          const size_t skip = static_cast<size_t>(depth + 1) * per;
          for (size_t k = i; k < j; ++k) e[k].key = pack.Key(e[k].at + skip);
          if (!self(self, e + i, j - i, depth + 1)) return false;
        }
        i = j;
      }
      return true;
    };
    for (;;) {
      if (gaveUp.load(std::memory_order_relaxed)) return;
      const size_t k = nextBucket.fetch_add(1, std::memory_order_relaxed);
      if (k >= kBuckets) return;
      const size_t b = order[k];
      const size_t lo = start[b];
      const size_t m = start[b + 1] - lo;
      if (m < 2) return;  // and so are all after it
      tmp.resize(m);
      for (size_t j = 0; j < m; ++j) {
        if (j + kKeyAhead < m) __builtin_prefetch(codes + sa[lo + j + kKeyAhead]);
        tmp[j] = {pack.Key(sa[lo + j]), sa[lo + j]};
      }
      if (!sortRun(sortRun, tmp.data(), m, 0)) return;
      for (size_t j = 0; j < m; ++j) sa[lo + j] = tmp[j].at;
    }
  });
  return !gaveUp.load();
}

template bool BucketSuffixSort<char>(std::string_view, uint32_t*, int);
template bool BucketSuffixSort<char16_t>(std::u16string_view, uint32_t*, int);

}  // namespace mirvo
