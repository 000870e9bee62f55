#include "analysis/bucket_suffix_sort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <numeric>
#include <utility>
#include <vector>

#include "analysis/code_unit.h"
#include "analysis/radix_sort.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

// The first pass deals the suffixes by their first m codes, m as many as
// give at most this many buckets (K^m, with the end's 0 among the K
// values): two codes of 52 letters, seven of four, ten of two, so that
// the buckets of 10^7 codes are sorted in a core's own cache, not in the
// cache it shares with the counting beside the parsing.
constexpr size_t kMaxBuckets = size_t{1} << 17;
// How many suffixes ahead a bucket's key reads fetch their codes: the
// reads are at random in the text.
constexpr size_t kKeyAhead = 16;
// A bucket (or part of one) of more suffixes than this is split in place
// by its next codes before its keys are read: 32 bytes a suffix, half a
// megabyte, stay in a core's own cache, and the threads together hold
// little memory beside the counting.
constexpr size_t kCachedBucket = size_t{1} << 14;
// The probe's largest buckets hold the densest ties of a text of frequent
// words (10^7 text-like codes: about three times the mean, 2.4 keys a
// suffix against 0.78): this many times their share of the budget, while
// long repeats still hit kMaxTieKeys.
constexpr size_t kProbeBudget = 8;
// A thread takes its share of the tie budget from the common one in
// pieces of up to this many keys, so that the atomic is seldom touched.
constexpr int64_t kBudgetPiece = 4096;

// The codes as ranks 1 .. K in code order (0 past the end), packed `per`
// to a 64-bit key, the first in the highest bits.
template <typename Code>
class Packer {
 public:
  explicit Packer(std::basic_string_view<Code> s) : s_(s) {
    values_ = RankCodes(s, &rank_);
    bits_ = std::max(1, static_cast<int>(std::bit_width(values_ - 1)));
    per_ = 64 / bits_;
    buckets_ = values_;
    while (first_ < 16 && buckets_ * values_ <= kMaxBuckets) {
      buckets_ *= values_;
      ++first_;
    }
    top_ = buckets_ / values_;
  }

  size_t per() const { return per_; }
  // The bits a key may use.
  int width() const { return bits_ * static_cast<int>(per_); }
  // How many codes the bucket holds, and how many buckets there are.
  size_t first() const { return first_; }
  size_t buckets() const { return buckets_; }

  // The bucket of the suffix at p: its first codes as a number in base K.
  size_t Bucket(size_t p) const {
    size_t b = 0;
    for (size_t j = 0; j < first_; ++j) b = b * values_ + Rank(p + j);
    return b;
  }

  // The bucket of the suffix at p + 1, given b, that of the one at p.
  size_t NextBucket(size_t b, size_t p) const {
    return (b - Rank(p) * top_) * values_ + Rank(p + first_);
  }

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

  const Code* codes() const { return s_.data(); }

 private:
  std::basic_string_view<Code> s_;
  std::vector<uint32_t> rank_;
  size_t values_ = 2;
  int bits_ = 1;
  size_t per_ = 64;
  size_t first_ = 1;
  size_t buckets_ = 2;
  size_t top_ = 1;  // K^(first - 1), the weight of the bucket's first code
};

struct Entry {
  uint64_t key;
  uint32_t at;
};

// A radix pass takes at most this many bits of the key (2048 counts, in
// the first-level cache), and fewer for a small part.
constexpr int kRadixBits = 11;
// Parts of at most this many entries are sorted by insertion.
constexpr size_t kInsertionMax = 24;

// Orders a[0 .. m) by key, the keys being equal above their low `bits`
// bits; tmp has room for m entries. Most significant digit first, each
// part on its own: the parts a bucket's first digit leaves are mostly one
// or two entries, so that a bucket costs about one pass, where a
// comparison sort costs log m.
void SortByKey(Entry* a, Entry* tmp, size_t m, int bits) {
  if (bits <= 0) return;
  if (m <= kInsertionMax) {
    for (size_t i = 1; i < m; ++i) {
      const Entry e = a[i];
      size_t k = i;
      for (; k > 0 && a[k - 1].key > e.key; --k) a[k] = a[k - 1];
      a[k] = e;
    }
    return;
  }
  const int digitBits = std::min({bits, kRadixBits, static_cast<int>(std::bit_width(m))});
  const int shift = bits - digitBits;
  const uint64_t mask = (uint64_t{1} << digitBits) - 1;
  const size_t digits = size_t{1} << digitBits;
  std::array<uint32_t, (size_t{1} << kRadixBits) + 1> start;
  std::fill_n(start.begin(), digits + 1, 0);
  for (size_t i = 0; i < m; ++i) ++start[((a[i].key >> shift) & mask) + 1];
  for (size_t d = 0; d < digits; ++d) start[d + 1] += start[d];
  std::array<uint32_t, size_t{1} << kRadixBits> next;
  std::copy_n(start.begin(), digits, next.begin());
  for (size_t i = 0; i < m; ++i) tmp[next[(a[i].key >> shift) & mask]++] = a[i];
  std::copy(tmp, tmp + m, a);
  for (size_t d = 0; d < digits; ++d) {
    const size_t size = start[d + 1] - start[d];
    if (size > 1) SortByKey(a + start[d], tmp + start[d], size, shift);
  }
}

}  // namespace

// The sort of all suffixes into sa (probe false), or of those in the
// largest buckets that hold a kProbeEvery-th of them into an array of its
// own that is dropped (probe true): BucketSuffixSort and ProbeBucketSort.
template <typename Code>
bool SortBuckets(std::basic_string_view<Code> s, uint32_t* sa, int threads, bool probe) {
  const size_t n = s.size();
  if (n == 0) return true;
  const Packer<Code> pack(s);
  const size_t per = pack.per();
  const size_t first = pack.first();
  const int width = pack.width();
  // Suffixes still equal this many codes in give the text up.
  const size_t deepest = first + static_cast<size_t>(kMaxTieKeys) * per;
  const int T = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, n));
  const size_t buckets = pack.buckets();
  // Each thread deals a slice of the text, buckets rolled along it: first
  // counting its suffixes per bucket, then placing them.
  std::vector<uint32_t> counts(static_cast<size_t>(T) * buckets, 0);
  std::vector<char> kept;  // under the probe, the buckets it sorts
  const auto deal = [&](int t, bool place) {
    const size_t lo = n * static_cast<size_t>(t) / static_cast<size_t>(T);
    const size_t hi = n * static_cast<size_t>(t + 1) / static_cast<size_t>(T);
    if (lo == hi) return;
    uint32_t* c = counts.data() + static_cast<size_t>(t) * buckets;
    size_t b = pack.Bucket(lo);
    for (size_t i = lo; i < hi; ++i) {
      if (place) {
        if (!probe || kept[b] != 0) sa[c[b]++] = static_cast<uint32_t>(i);
      } else {
        ++c[b];
      }
      b = pack.NextBucket(b, i);
    }
  };
  OnThreads(T, [&](int t) { deal(t, false); });
  if (probe) {
    // The largest buckets, which hold the most ties wherever suffixes
    // share long prefixes, until they hold a kProbeEvery-th of the text.
    std::vector<uint32_t> size(buckets, 0);
    for (int t = 0; t < T; ++t) {
      for (size_t b = 0; b < buckets; ++b) size[b] += counts[static_cast<size_t>(t) * buckets + b];
    }
    std::vector<uint32_t> largest(buckets);
    std::iota(largest.begin(), largest.end(), 0);
    std::sort(largest.begin(), largest.end(), [&](uint32_t a, uint32_t b) { return size[a] > size[b]; });
    kept.assign(buckets, 0);
    size_t held = 0;
    for (size_t k = 0; k < buckets && held * kProbeEvery < n; ++k) {
      kept[largest[k]] = 1;
      held += size[largest[k]];
    }
  }
  // Where each thread's share of each bucket starts: bucket by bucket.
  std::vector<uint32_t> start(buckets + 1);
  const uint32_t at = StartsFromThreadCounts(counts.data(), static_cast<size_t>(T), buckets, start.data(),
                                             [&](size_t b) { return !probe || kept[b] != 0; });
  std::vector<uint32_t> sampled;
  if (probe) {
    sampled.resize(at);
    sa = sampled.data();
  }
  OnThreads(T, [&](int t) { deal(t, true); });
  // The buckets to sort, the largest first, so that no thread is left with
  // one at the end.
  std::vector<uint32_t> order;
  for (size_t b = 0; b < buckets; ++b) {
    if (start[b + 1] - start[b] > 1) order.push_back(static_cast<uint32_t>(b));
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  std::atomic<size_t> nextBucket{0};
  // The probe's buckets are the hardest: kProbeBudget times the budget for them.
  const int64_t allowed = static_cast<int64_t>(size_t{at} * kTieKeysPerCode * (probe ? kProbeBudget : 1));
  std::atomic<int64_t> budget{allowed};
  // Pieces small beside the whole, so that what the threads hold back
  // unused does not make a small budget run out early.
  const int64_t piece = std::clamp<int64_t>(allowed / (16 * T), 16, kBudgetPiece);
  std::atomic<bool> gaveUp{false};
  const Code* codes = pack.codes();
  OnThreads(T, [&](int) {
    std::vector<Entry> tmp;
    std::vector<Entry> spare;  // the radix passes' other half
    std::vector<uint32_t> digits;  // a split's digits, beside its suffixes
    int64_t mine = 0;  // keys this thread may read before it takes more
    const auto charge = [&](size_t keys) {
      mine -= static_cast<int64_t>(keys);
      while (mine < 0) {
        if (gaveUp.load(std::memory_order_relaxed)) return false;
        // What is left may be less than a piece: then this thread takes
        // the rest, and the others give up when they next need any.
        const int64_t need = -mine;
        const int64_t take = std::max(piece, need);
        const int64_t left = budget.fetch_sub(take, std::memory_order_relaxed);
        if (left < need) {
          gaveUp.store(true, std::memory_order_relaxed);
          return false;
        }
        mine += std::min(take, left);
      }
      return true;
    };
    // Orders e[0 .. m), whose suffixes share their first `skip` codes and
    // hold the key of the codes from there, by their codes from there on.
    // The runs of equal keys of every level of sortRun, one level's above
    // the one it was called from, and the entries they hold.
    std::vector<std::pair<uint32_t, uint32_t>> ties;
    std::vector<uint32_t> tied;
    const auto sortRun = [&](auto& self, Entry* e, size_t m, size_t skip) -> bool {
      if (spare.size() < m) spare.resize(m);
      SortByKey(e, spare.data(), m, width);
      const size_t runs = ties.size();
      const size_t entries = tied.size();
      for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && e[j].key == e[i].key) ++j;
        if (j - i > 1) {
          if (skip + per >= deepest || !charge(j - i)) {
            gaveUp.store(true, std::memory_order_relaxed);
            return false;
          }
          ties.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
          for (size_t k = i; k < j; ++k) tied.push_back(static_cast<uint32_t>(k));
        }
        i = j;
      }
      // The next keys of all the tied entries, their codes fetched ahead
      // across the runs, which are mostly of two or three.
      for (size_t k = entries; k < tied.size(); ++k) {
        if (k + kKeyAhead < tied.size()) {
          __builtin_prefetch(codes + std::min(size_t{e[tied[k + kKeyAhead]].at} + skip + per, n - 1));
        }
        Entry& x = e[tied[k]];
        x.key = pack.Key(x.at + skip + per);
      }
      tied.resize(entries);
      for (size_t r = runs; r < ties.size(); ++r) {
        const auto [i, j] = ties[r];
        if (!self(self, e + i, j - i, skip + per)) return false;
      }
      ties.resize(runs);
      return true;
    };
    // Orders sa[lo .. lo + m), whose suffixes share their first `skip`
    // codes. A part larger than kCachedBucket is split first, in place, by
    // its next codes as the buckets were (an American flag sort: McIlroy,
    // Bostic and McIlroy 1993, Computing Systems 6:5), so that no thread
    // holds the keys of more than a cache's worth of suffixes.
    const auto sortPart = [&](auto& self, size_t lo, size_t m, size_t skip) -> bool {
      if (m > kCachedBucket) {
        // The first split of a bucket is free: it only makes the buckets
        // smaller, as more buckets would have.
        if (skip + first >= deepest || (skip > first && !charge(m))) {
          gaveUp.store(true, std::memory_order_relaxed);
          return false;
        }
        uint32_t* part = sa + lo;
        // Each suffix's digit read once, its codes fetched ahead, and
        // moved with it: the cycles of the permutation go at random.
        digits.resize(m);
        std::vector<uint32_t> begin(buckets + 1, 0);
        for (size_t j = 0; j < m; ++j) {
          if (j + kKeyAhead < m) __builtin_prefetch(codes + std::min(size_t{part[j + kKeyAhead]} + skip, n - 1));
          digits[j] = static_cast<uint32_t>(pack.Bucket(part[j] + skip));
          ++begin[digits[j] + 1];
        }
        for (size_t d = 0; d < buckets; ++d) begin[d + 1] += begin[d];
        std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
        for (size_t d = 0; d < buckets; ++d) {
          while (next[d] < begin[d + 1]) {
            uint32_t x = part[next[d]];
            uint32_t dx = digits[next[d]];
            while (dx != d) {
              const uint32_t to = next[dx]++;
              std::swap(x, part[to]);
              std::swap(dx, digits[to]);
            }
            part[next[d]] = x;
            digits[next[d]] = dx;
            ++next[d];
          }
        }
        for (size_t d = 0; d < buckets; ++d) {
          const size_t size = begin[d + 1] - begin[d];
          if (size > 1 && !self(self, lo + begin[d], size, skip + first)) return false;
        }
        return true;
      }
      tmp.resize(m);
      for (size_t j = 0; j < m; ++j) {
        if (j + kKeyAhead < m) {
          __builtin_prefetch(codes + std::min(size_t{sa[lo + j + kKeyAhead]} + skip, n - 1));
        }
        tmp[j] = {pack.Key(sa[lo + j] + skip), sa[lo + j]};
      }
      if (!sortRun(sortRun, tmp.data(), m, skip)) return false;
      for (size_t j = 0; j < m; ++j) sa[lo + j] = tmp[j].at;
      return true;
    };
    for (;;) {
      if (gaveUp.load(std::memory_order_relaxed)) return;
      const size_t k = nextBucket.fetch_add(1, std::memory_order_relaxed);
      if (k >= order.size()) return;
      const size_t b = order[k];
      // The bucket's suffixes share their first codes: the keys start past
      // them.
      if (!sortPart(sortPart, start[b], start[b + 1] - start[b], first)) return;
    }
  });
  return !gaveUp.load();
}

template <typename Code>
bool BucketSuffixSort(std::basic_string_view<Code> s, uint32_t* sa, int threads) {
  return SortBuckets(s, sa, threads, false);
}

template <typename Code>
bool ProbeBucketSort(std::basic_string_view<Code> s, int threads) {
  return SortBuckets(s, nullptr, threads, true);
}

template bool BucketSuffixSort<char>(std::string_view, uint32_t*, int);
template bool BucketSuffixSort<char16_t>(std::u16string_view, uint32_t*, int);
template bool ProbeBucketSort<char>(std::string_view, int);
template bool ProbeBucketSort<char16_t>(std::u16string_view, int);

}  // namespace mirvo
