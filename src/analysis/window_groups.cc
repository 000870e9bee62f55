#include "analysis/window_groups.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "analysis/exchange_order.h"
#include "analysis/radix_sort.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

// Groups up to this size are split by sorting them in place when there are
// more codes than that to count; all others by counting their codes.
constexpr size_t kSmallGroup = 16;

// The windows are sorted by at most this many bits of codes, so that a
// sorted window's codes come from one 64-bit load.
constexpr int kSortBits = 32;
static_assert(kSortBits <= kKeyBits, "a sorted window's codes must fit one key");
static_assert(kSortBits <= 32, "the sort keeps a key beside a 32-bit window");
// The first pass of the sort makes buckets of at least this many windows
// on average, where the series allows: smaller ones would cost more in
// their digit counts than in their windows.
constexpr size_t kBucketEntries = 1024;
// The lengths counted in one pass are those with at most one distinct
// pattern per this many windows: their records are held from the start.
constexpr uint64_t kWindowsPerShallowPattern = 8;
// A bisection among the sorted windows (some 20 reads at random, each
// waiting for the one before) costs about as much as this many windows read
// in order.
constexpr size_t kBisectionCost = 1024;
// How many windows ahead the sort fetches the codes of a window it will
// read: they lie far apart.
constexpr size_t kFetchAhead = 16;
// Sorts of at least this many windows use threads: below, a thread's start
// costs more than it saves, and many short series at once keep one
// thread each.
constexpr size_t kSortThreadsFrom = size_t{1} << 18;
// At most this many threads sort, this one among them when the walk in
// order catches up with them (4 measured as fast as 8 over 4 letters,
// slower over 52).
constexpr unsigned kMaxSortThreads = 8;
// Splits of at least this many windows in play use threads, up to this
// many (8 measured 5-10% faster than 4 at 10^8 codes).
constexpr size_t kSplitThreadsFrom = size_t{1} << 18;
constexpr unsigned kMaxSplitThreads = 8;
// A pair of windows is checked for agreement through the last length when
// at most this many codes are left to it: the codes after the one the split
// has just read lie mostly in its cache line, so the check costs little,
// while each length that a settled pair is not read saves two reads at
// random.
constexpr int kSettleSpan = 32;
// The groups are cut in this many pieces per thread to find stretches of
// about equal windows: each stretch is within a piece of its share.
constexpr size_t kStretchPieces = 64;
// The buckets go to the threads in pieces of about this many windows.
constexpr size_t kSortPiece = size_t{1} << 15;
// A worker sorts buckets of at most this many windows (16 bytes each in its
// scratch); a larger one is sorted on the walking thread, whose scratch
// the sort without threads needs as well.
constexpr size_t kWorkerBucket = size_t{1} << 17;

}  // namespace

template <typename Code>
BasicWindowGroups<Code>::BasicWindowGroups(std::basic_string_view<Code> codes, int longest) : codes_(codes), packed_(codes) {
  const size_t n = codes.size();
  distinct_ = packed_.distinct();
  codeBits_ = packed_.codeBits();
  longest_ = longest;
  if (longest != INT_MAX) settleFrom_ = std::max(1, longest - kSettleSpan);
  sortLength_ = std::max(1, std::min({longest, kSortBits / std::max(codeBits_, 1),
                                      static_cast<int>(std::min<size_t>(n, INT_MAX))}));
  // The doubled-key finder reads the keys of the sorted lengths.
  static_assert(kSortBits <= kLongestDoubled);
  // The lengths that have few patterns, whatever the codes, and not the
  // last sorted one, whose windows the splits take over.
  uint64_t patterns = 1;
  while (shallowLength_ + 1 < sortLength_ &&
         patterns * static_cast<uint64_t>(distinct_) * kWindowsPerShallowPattern <= n) {
    patterns *= static_cast<uint64_t>(distinct_);
    ++shallowLength_;
  }
}

template <typename Code>
uint64_t BasicWindowGroups<Code>::KeyAt(size_t j) const {
  return packed_.KeyAt(j) & TopBits(codeBits_ * sortLength_);
}

template <typename Code>
template <typename Visit>
void BasicWindowGroups<Code>::SortWindows(Visit visit) {
  const size_t n = codes_.size();
  const int keyBits = codeBits_ * sortLength_;
  windows_.resize(n);
  common_.resize(n);
  // Held apart from the members: a byte written through common_ could be
  // any of them, and they would be read again after every write.
  uint32_t* const windows = windows_.data();
  uint8_t* const common = common_.data();
  if (keyBits == 0) {
    // One code: every window holds the same codes.
    for (size_t j = 0; j < n; ++j) {
      windows[j] = static_cast<uint32_t>(j);
      common[j] = static_cast<uint8_t>(j == 0 ? 0 : sortLength_);
    }
    visit(windows, common, n);
    return;
  }
  // First by the highest digit of the key into buckets, windows ascending;
  // then each bucket, small enough for the cache, by the rest, each window
  // with the rest of its key beside it. Windows with one key stay
  // ascending: an entry is the rest above the window, so ordering entries
  // orders by the rest and then by window.
  int topBits = 0;
  while (topBits < std::min(keyBits, kDigitBits) && (n >> (topBits + 1)) >= kBucketEntries) {
    ++topBits;
  }
  const int restBits = keyBits - topBits;
  const size_t buckets = size_t{1} << topBits;
  auto topOf = [&](uint64_t key) {
    return topBits == 0 ? 0 : static_cast<size_t>(key >> (64 - topBits));
  };
  auto restOf = [&](uint64_t key) {
    return restBits == 0 ? 0 : (key << topBits) >> (64 - restBits);
  };
  const int threads = n < kSortThreadsFrom ? 1 : CoresUpTo(kMaxSortThreads);
  // The buckets: per thread, the windows of its slice of the series in
  // each, then where each thread's windows of a bucket start.
  const size_t T = static_cast<size_t>(threads);
  auto sliceOf = [&](size_t t) { return std::pair{n * t / T, n * (t + 1) / T}; };
  std::vector<uint32_t> at(T * buckets, 0);
  OnThreads(threads, [&](int t) {
    uint32_t* count = at.data() + static_cast<size_t>(t) * buckets;
    const auto [b, e] = sliceOf(static_cast<size_t>(t));
    for (size_t j = b; j < e; ++j) ++count[topOf(KeyAt(j))];
  });
  std::vector<uint32_t> start(buckets + 1, 0);
  StartsFromThreadCounts(at.data(), T, buckets, start.data(), [](size_t) { return true; });
  OnThreads(threads, [&](int t) {
    uint32_t* next = at.data() + static_cast<size_t>(t) * buckets;
    const auto [b, e] = sliceOf(static_cast<size_t>(t));
    for (size_t j = b; j < e; ++j) windows[next[topOf(KeyAt(j))]++] = static_cast<uint32_t>(j);
  });
  std::vector<uint32_t>().swap(at);
  const uint8_t* packed = packed_.packed();
  const uint64_t bits = static_cast<uint64_t>(codeBits_);
  // The whole codes in so many equal leading bits, without a division per
  // window.
  std::array<uint8_t, 65> codesInBits;
  for (int b = 0; b <= 64; ++b) {
    codesInBits[static_cast<size_t>(b)] = static_cast<uint8_t>(std::min(b / codeBits_, sortLength_));
  }
  // The leading codes two keys share, both aligned as the entries.
  auto shared = [&](uint64_t key, uint64_t before) {
    const uint64_t differ = (key ^ before) << (64 - keyBits);
    return codesInBits[differ == 0 ? 64 : __builtin_clzll(differ)];
  };
  // Sorts bucket d in place, each window's shared codes beside it; the
  // first window's are left for the walk in order to write.
  struct Scratch {
    std::vector<uint64_t> entries, other;
  };
  auto sortBucket = [&](size_t d, Scratch* scratch) {
    const size_t size = start[d + 1] - start[d];
    if (size == 0) return;
    uint32_t* bucket = windows + start[d];
    uint8_t* same = common + start[d];
    if (restBits == 0) {
      // The digit was the whole key: the bucket is in order already.
      std::fill_n(same, size, static_cast<uint8_t>(sortLength_));
      return;
    }
    std::vector<uint64_t>& entries = scratch->entries;
    if (entries.size() < size) {
      entries.resize(size);
      scratch->other.resize(size);
    }
    // The bucket's windows ascend, so their codes are read in order of
    // address, though far apart: fetched ahead.
    for (size_t i = 0; i < size; ++i) {
      if (i + kFetchAhead < size) __builtin_prefetch(packed + ((bits * bucket[i + kFetchAhead]) >> 3));
      entries[i] = (restOf(KeyAt(bucket[i])) << 32) | bucket[i];
    }
    SortEntries(entries.data(), scratch->other.data(), size, restBits);
    const uint64_t* from = entries.data();
    for (size_t i = 0; i < size; ++i) {
      bucket[i] = static_cast<uint32_t>(from[i]);
      if (i > 0) same[i] = shared(from[i] >> 32, from[i - 1] >> 32);
    }
  };
  // The buckets in pieces of about kSortPiece windows, sorted on the
  // threads as they come and walked in order here. A bucket too large for
  // a worker's scratch is a piece of its own, sorted here.
  std::vector<size_t> pieceEnd;  // the bucket after each piece
  std::vector<uint8_t> ownPiece;  // whether only this thread sorts it
  for (size_t d = 0, size = 0; d < buckets; ++d) {
    const size_t here = start[d + 1] - start[d];
    if (here > kWorkerBucket) {
      if (size > 0) {
        pieceEnd.push_back(d);
        ownPiece.push_back(0);
      }
      pieceEnd.push_back(d + 1);
      ownPiece.push_back(1);
      size = 0;
      continue;
    }
    size += here;
    if (size >= kSortPiece || d + 1 == buckets) {
      pieceEnd.push_back(d + 1);
      ownPiece.push_back(0);
      size = 0;
    }
  }
  const size_t pieces = pieceEnd.size();
  auto sortPiece = [&](size_t k, Scratch* scratch) {
    for (size_t d = k == 0 ? 0 : pieceEnd[k - 1]; d < pieceEnd[k]; ++d) sortBucket(d, scratch);
  };
  // Per piece: 0 unsorted, 1 sorted, 2 failed. Only this thread (t = 0)
  // sorts an own piece; a worker that takes one passes it by.
  std::vector<std::atomic<uint8_t>> sorted(pieces);
  std::atomic<size_t> claimed{0};
  std::atomic<bool> failed{false};
  OnThreads(threads, [&](int t) {
    Scratch scratch;
    auto sortMarked = [&](size_t k) {
      try {
        sortPiece(k, &scratch);
      } catch (...) {
        failed.store(true);
        sorted[k].store(2);
        sorted[k].notify_all();
        throw;
      }
      sorted[k].store(1);
      sorted[k].notify_all();
    };
    // Takes the next piece no thread has taken and sorts it if it may;
    // false when none is left.
    auto sortNext = [&]() {
      const size_t k = claimed.fetch_add(1);
      if (k >= pieces) return false;
      if (!ownPiece[k] || (t == 0 && sorted[k].load() == 0)) sortMarked(k);
      return true;
    };
    if (t != 0) {
      while (!failed.load() && sortNext()) {
      }
      return;
    }
    uint64_t last = 0;  // the key of the last window walked
    for (size_t k = 0; k < pieces; ++k) {
      // Sorted by another thread, or here: an own piece, or one that no
      // thread has taken yet.
      uint8_t state;
      while ((state = sorted[k].load()) == 0) {
        if (ownPiece[k]) {
          sortMarked(k);
        } else if (claimed.load() <= k) {
          sortNext();
        } else {
          sorted[k].wait(0);
        }
      }
      if (state == 2) return;  // the thread's exception is thrown below
      for (size_t d = k == 0 ? 0 : pieceEnd[k - 1]; d < pieceEnd[k]; ++d) {
        if (start[d] == start[d + 1]) continue;
        const uint64_t first = KeyAt(windows[start[d]]) >> (64 - keyBits);
        common[start[d]] = start[d] == 0 ? 0 : shared(first, last);
        visit(windows + start[d], common + start[d], start[d + 1] - start[d]);
        last = KeyAt(windows[start[d + 1] - 1]) >> (64 - keyBits);
      }
    }
  });
}

template <typename Code>
bool BasicWindowGroups<Code>::DoubledAmongSorted(uint32_t j, int C) const {
  const int bits = codeBits_ * C;
  const uint64_t pattern = KeyAt(j) & TopBits(bits);
  const uint64_t twice = pattern | (pattern >> bits);
  const uint64_t mask = TopBits(2 * bits);
  // Windows too near the end for 2C codes read zeros past it: they may
  // look doubled without being so.
  const size_t lastStart = codes_.size() - 2 * static_cast<size_t>(C);
  for (size_t at = FirstWithPrefix(twice, mask);
       at < windows_.size() && (KeyAt(windows_[at]) & mask) == twice; ++at) {
    if (windows_[at] <= lastStart) return true;
  }
  return false;
}

template <typename Code>
size_t BasicWindowGroups<Code>::FirstWithPrefix(uint64_t prefix, uint64_t mask) const {
  return static_cast<size_t>(
      std::partition_point(windows_.begin(), windows_.end(),
                           [&](uint32_t w) { return (KeyAt(w) & mask) < prefix; }) -
      windows_.begin());
}

template <typename Code>
void BasicWindowGroups<Code>::SortAndCountShallow() {
  packed_.Pack();
  // A pattern's windows are neighbours, and so are its longer patterns'
  // windows among them: walking the sorted windows, a window that shares s
  // codes with the one before ends the patterns longer than s, whose
  // counts and first windows go to the pattern one shorter, and so on.
  const size_t n = codes_.size();
  const int D = shallowLength_;
  shallowFirst_.assign(static_cast<size_t>(D) + 1, {});
  shallowCount_.assign(static_cast<size_t>(D) + 1, {});
  std::vector<uint32_t> count(static_cast<size_t>(D) + 1, 0);
  std::vector<uint32_t> first(static_cast<size_t>(D) + 1, UINT32_MAX);
  auto close = [&](int C) {
    const size_t c = static_cast<size_t>(C);
    if (count[c] == 0) return;
    shallowFirst_[c].push_back(first[c]);
    shallowCount_[c].push_back(count[c]);
    count[c - 1] += count[c];
    first[c - 1] = std::min(first[c - 1], first[c]);
    count[c] = 0;
    first[c] = UINT32_MAX;
  };
  // Near the end a window has fewer codes: it counts at its own length
  // and, through the closings, at the shorter ones.
  auto add = [&](uint32_t j) {
    const size_t own = std::min(static_cast<size_t>(D), n - j);
    ++count[own];
    first[own] = std::min(first[own], j);
  };
  // The windows from the last full one on have fewer than D codes.
  const uint32_t lastFull = static_cast<uint32_t>(n - static_cast<size_t>(D));
  // The windows in order, a bucket at a time. A window that shares fewer
  // than D codes with the one before starts a run of one pattern of length
  // D; a run is added at once, one window at a time only where it holds a
  // short window.
  SortWindows([&](const uint32_t* w, const uint8_t* shared, size_t size) {
    for (size_t i = 0; i < size;) {
      for (int C = D; C > shared[i]; --C) close(C);
      size_t e = i + 1;
      while (e < size && shared[e] >= D) ++e;
      uint32_t lo = w[i], hi = w[i];
      for (size_t k = i + 1; k < e; ++k) {
        lo = std::min(lo, w[k]);
        hi = std::max(hi, w[k]);
      }
      if (hi <= lastFull) {
        count[static_cast<size_t>(D)] += static_cast<uint32_t>(e - i);
        first[static_cast<size_t>(D)] = std::min(first[static_cast<size_t>(D)], lo);
      } else {
        for (size_t k = i; k < e; ++k) add(w[k]);
      }
      i = e;
    }
  });
  for (int C = D; C > 0; --C) close(C);
}

template <typename Code>
void BasicWindowGroups<Code>::EmitShallow(int C, bool keepSingles) {
  const size_t c = static_cast<size_t>(C);
  const size_t windows = codes_.size() - c + 1;
  std::vector<uint32_t>& first = shallowFirst_[c];
  std::vector<uint32_t>& count = shallowCount_[c];
  // Few patterns whose doubled form fits the sorted keys are looked for
  // among the sorted windows; else the doubled windows are found in the
  // sequence.
  const bool bySearch =
      2 * C <= sortLength_ && first.size() * kBisectionCost < windows_.size();
  if (!bySearch) FindDoubledKeys(packed_, C, &doubled_);
  const uint64_t prefixMask = TopBits(codeBits_ * C);
  std::vector<RecordKey> keys;
  keys.reserve(first.size());
  size_t kept = 0;
  size_t repeated = 0;
  for (size_t r = 0; r < first.size(); ++r) {
    const uint32_t j = first[r];
    if (count[r] == 1 && !keepSingles) continue;
    if (count[r] > 1) repeated += count[r];
    const bool doubled = count[r] > 1 && (bySearch ? DoubledAmongSorted(j, C)
                                                   : doubled_.Contains(KeyAt(j) & prefixMask));
    keys.push_back(RecordKey::Of(j, doubled));
    count[kept++] = count[r];
  }
  count.resize(kept);
  singlesKept_ = keepSingles;
  omitted_ = keepSingles ? 0 : static_cast<int32_t>(windows - repeated);
  groups_.GroupRecords(windows, kept, [&](size_t r, auto emit) { emit(keys[r], count[r]); },
                       inListOrder_);
  std::vector<uint32_t>().swap(first);
  std::vector<uint32_t>().swap(count);
}

template <typename Code>
void BasicWindowGroups<Code>::CountBySort(int C, bool keepSingles) {
  const size_t lastStart = codes_.size() - static_cast<size_t>(C);
  const uint64_t prefixMask = TopBits(codeBits_ * C);
  const size_t held = windows_.size();
  uint32_t* windows = windows_.data();
  uint8_t* common = common_.data();
  FindDoubledKeys(packed_, C, &doubled_);
  // Few doubled patterns are found where they lie among the sorted
  // windows, by bisection; many are looked up run by run.
  marks_.clear();
  const bool byMarks = doubled_.size() * kBisectionCost < held;
  if (byMarks) {
    doubled_.ForEach([&](uint64_t key) {
      size_t at = FirstWithPrefix(key, prefixMask);
      // The doubled window itself is among them, so a window of this
      // length is.
      while (windows[at] > lastStart) ++at;
      marks_.push_back(at);
    });
    std::sort(marks_.begin(), marks_.end());
  }
  marks_.push_back(SIZE_MAX);
  foundFirst_.clear();
  newSizes_.clear();
  // Room for every record there can be, so that they are not copied as they
  // grow; only the pages written take memory.
  const size_t most = keepSingles ? held : held / 2 + 1;
  foundFirst_.reserve(most);
  newSizes_.reserve(most);
  size_t repeated = 0;  // windows in patterns seen more than once
  size_t out = 0;
  size_t runStart = 0;
  uint32_t runFirst = 0;
  bool runDoubled = false;
  const size_t* mark = marks_.data();
  auto closeRun = [&]() __attribute__((always_inline)) {
    const size_t size = out - runStart;
    if (size == 1 && !keepSingles) {
      out = runStart;  // a pattern seen once, now and at every longer length
      return;
    }
    if (size > 1) repeated += size;
    foundFirst_.push_back(RecordKey::Of(runFirst, runDoubled));
    newSizes_.push_back(static_cast<uint32_t>(size));
  };
  // The codes the window shares with the kept one before it: a window that
  // leaves passes on the smaller of its own and those.
  uint8_t carried = UINT8_MAX;
  for (size_t i = 0; i < held; ++i) {
    const uint32_t j = windows[i];
    const uint8_t shared = std::min(carried, common[i]);
    if (j > lastStart) {
      carried = shared;  // no window of this length
      continue;
    }
    carried = UINT8_MAX;
    if (out == 0 || shared < C) {
      if (out > 0) closeRun();
      runStart = out;
      runFirst = j;
      runDoubled = false;
    } else {
      runFirst = std::min(runFirst, j);
    }
    if (i == *mark) {
      runDoubled = true;
      ++mark;
    }
    windows[out] = j;
    common[out] = shared;
    ++out;
  }
  if (out > 0) closeRun();
  windows_.resize(out);
  common_.resize(out);
  // The windows that left give their room back.
  ReleaseUnused(&windows_);
  ReleaseUnused(&common_);
  singlesKept_ = keepSingles;
  // Windows that left at shorter lengths start patterns seen once too.
  omitted_ = keepSingles ? 0 : static_cast<int32_t>(lastStart + 1 - repeated);
  for (size_t r = 0; r < foundFirst_.size() && !byMarks; ++r) {
    if (newSizes_[r] > 1 && doubled_.Contains(KeyAt(foundFirst_[r].first()) & prefixMask)) {
      foundFirst_[r] = foundFirst_[r].WithDoubled();
    }
  }
  groups_.GroupRecords(lastStart + 1, foundFirst_.size(),
                       [&](size_t r, auto emit) { emit(foundFirst_[r], newSizes_[r]); }, inListOrder_);
  if (C == sortLength_) {
    // The groups of the splits: the windows of one pattern of this length
    // are neighbours and share every key bit, so they are ascending.
    sizes_.resize(foundFirst_.size());
    for (size_t r = 0; r < foundFirst_.size(); ++r) {
      sizes_[r] = GroupSize::Of(newSizes_[r], foundFirst_[r].doubled());
    }
    common_.clear();
    common_.shrink_to_fit();
  }
  // Given back before the records are ordered, the most held at once.
  UninitVector<RecordKey>().swap(foundFirst_);
  UninitVector<uint32_t>().swap(newSizes_);
}

template <typename Code>
void BasicWindowGroups<Code>::OrderRecords() {
  groups_.ExchangeOrderInPlace();
}

template <typename Code>
void BasicWindowGroups<Code>::WriteList(PatternList* list) const {
  // A list that must grow gives its old room back first, not after the
  // copy that growing would make of it.
  const std::span<const RecordKey> keys = groups_.byLevel();
  if (keys.size() > list->records.capacity()) decltype(list->records)().swap(list->records);
  list->records.resize(keys.size());
  size_t k = 0;
  for (const CompactList::Level& level : groups_.levels()) {
    for (; k < level.end; ++k) list->records[k] = CompactList::NodeOf(keys[k], level.count);
  }
}

template <typename Code>
void BasicWindowGroups<Code>::KeepPart(int C, const uint32_t* part, size_t size, Splitter* sp) {
  uint32_t* w = windows_.data() + sp->out;
  // The part may already lie in windows_ at or after sp->out, never before,
  // so a forward copy is safe.
  if (w != part) {
    for (size_t i = 0; i < size; ++i) w[i] = part[i];
  }
  sp->out += size;
  // The doubled pattern occurs at i exactly when i + C starts the same
  // pattern: a walk of two positions through the ascending part.
  const uint32_t gap = static_cast<uint32_t>(C);
  bool repeats = false;
  for (size_t p = 0, q = 1; p < size && q < size && !repeats; ++p) {
    const uint32_t target = w[p] + gap;
    while (q < size && w[q] < target) ++q;
    repeats = q < size && w[q] == target;
  }
  if (size > 1) sp->repeated += size;
  const bool settled = size == 2 && C >= settleFrom_ && Settles(C, w[0], w[1]);
  sp->sizes[sp->parts++] = GroupSize::Of(static_cast<uint32_t>(size), repeats, settled);
}

template <typename Code>
bool BasicWindowGroups<Code>::Settles(int C, uint32_t a, uint32_t b) const {
  const size_t last = static_cast<size_t>(longest_);
  if (b + last > codes_.size()) return false;  // b ends before the last length
  const Dense* dense = packed_.dense();
  for (size_t k = static_cast<size_t>(C); k < last; ++k) {
    if (dense[a + k] != dense[b + k]) return false;
  }
  return true;
}

template <typename Code>
void BasicWindowGroups<Code>::Split(int C, const uint32_t* group, size_t size, bool keepSingles, Splitter* sp) {
  if (size == 0) return;
  if (size == 1) {
    if (keepSingles) KeepPart(C, group, 1, sp);
    return;
  }
  const Dense* next = sp->nextCode.data();
  bool oneCode = true;
  for (size_t i = 1; i < size; ++i) oneCode &= next[i] == next[0];
  if (oneCode) {
    KeepPart(C, group, size, sp);
    return;
  }
  if (size <= kSmallGroup && static_cast<size_t>(distinct_) > kSmallGroup) {
    // Code above window: sorting the pairs orders by code and, within a
    // code, by window.
    uint64_t keyed[kSmallGroup];
    for (size_t i = 0; i < size; ++i) keyed[i] = (uint64_t{next[i]} << 32) | group[i];
    InsertionSort(keyed, size);
    uint32_t part[kSmallGroup];
    for (size_t i = 0; i < size;) {
      const uint64_t code = keyed[i] >> 32;
      size_t k = i;
      for (; k < size && keyed[k] >> 32 == code; ++k) part[k - i] = static_cast<uint32_t>(keyed[k]);
      if (k - i > 1 || keepSingles) KeepPart(C, part, k - i, sp);
      i = k;
    }
    return;
  }
  if constexpr (sizeof(Dense) > 1) {
    // Many states: the codes of a group are a few of them, so the group is
    // sorted by code rather than counted over every state.
    if (size * 4 < static_cast<size_t>(distinct_)) {
      std::vector<uint64_t>& keyed = sp->keyed;
      keyed.resize(size);
      for (size_t i = 0; i < size; ++i) keyed[i] = (uint64_t{next[i]} << 32) | group[i];
      std::sort(keyed.begin(), keyed.end());
      // The loop of the small groups above, written out again: one shared
      // function measured some 15% slower on 10^7 codes of 52 letters.
      uint32_t* part = sp->scratch.data();
      for (size_t i = 0; i < size;) {
        const uint64_t code = keyed[i] >> 32;
        size_t k = i;
        for (; k < size && keyed[k] >> 32 == code; ++k) part[k - i] = static_cast<uint32_t>(keyed[k]);
        if (k - i > 1 || keepSingles) KeepPart(C, part, k - i, sp);
        i = k;
      }
      return;
    }
  }
  // A stable counting sort by code into the scratch, then each part kept or
  // dropped.
  // Only the entries of the codes in use are cleared: groups are many.
  // On the stack for letters, in the splitter for many states.
  std::array<uint32_t, 256> countHere, startHere;
  uint32_t* count = countHere.data();
  uint32_t* start = startHere.data();
  if constexpr (sizeof(Dense) > 1) {
    sp->codeCount.resize(static_cast<size_t>(distinct_));
    sp->codeStart.resize(static_cast<size_t>(distinct_));
    count = sp->codeCount.data();
    start = sp->codeStart.data();
  }
  std::fill_n(count, distinct_, 0);
  for (size_t i = 0; i < size; ++i) ++count[next[i]];
  std::copy_n(count, distinct_, start);
  StartsFromCounts(start, static_cast<size_t>(distinct_));
  uint32_t* sorted = sp->scratch.data();
  for (size_t i = 0; i < size; ++i) sorted[start[next[i]]++] = group[i];
  uint32_t begin = 0;
  for (int c = 0; c < distinct_; ++c) {
    const uint32_t n = count[static_cast<size_t>(c)];
    if (n > 1 || (n == 1 && keepSingles)) KeepPart(C, sorted + begin, n, sp);
    begin += n;
  }
}

template <typename Code>
void BasicWindowGroups<Code>::CountLengthOne(bool keepSingles) {
  // The codes are numbered in order of first appearance, so that order is
  // the records' order too.
  const size_t n = codes_.size();
  const size_t distinct = static_cast<size_t>(distinct_);
  std::vector<uint32_t> count(distinct, 0), first(distinct, 0);
  std::vector<bool> doubled(distinct, false);
  const Dense* dense = packed_.dense();
  for (size_t j = 0; j < n; ++j) {
    const Dense code = dense[j];
    if (count[code]++ == 0) first[code] = static_cast<uint32_t>(j);
    if (j + 1 < n && dense[j + 1] == code) doubled[code] = true;
  }
  for (size_t code = 0; code < distinct; ++code) omitted_ += count[code] == 1 && !keepSingles;
  groups_.Group(n, [&](auto emit) {
    for (size_t code = 0; code < distinct; ++code) {
      if (count[code] > 1 || keepSingles) emit(RecordKey::Of(first[code], doubled[code]), count[code]);
    }
  }, inListOrder_);
  singlesKept_ = keepSingles;
}

template <typename Code>
void BasicWindowGroups<Code>::Count(int C, PatternList* list, bool keepSingles) {
  CountNext(C, keepSingles);
  list->length = length_;
  list->pooledCount = 0;
  list->records.clear();
  list->omittedSingles = omitted_;
  WriteList(list);
}

template <typename Code>
CompactList BasicWindowGroups<Code>::CountCompact(int C, bool inListOrder) {
  CountNext(C, false, inListOrder);
  CompactList list;
  list.length = length_;
  list.omittedSingles = omitted_;
  list.keys = groups_.byLevel();
  list.levels = groups_.levels();
  return list;
}

template <typename Code>
void BasicWindowGroups<Code>::CountNext(int C, bool keepSingles, bool inListOrder) {
  const int n = static_cast<int>(codes_.size());
  // Each length is counted from what the one before left.
  if (C != length_ + 1) throw std::logic_error("WindowGroups: lengths must be counted in turn");
  if (C > longest_) throw std::logic_error("WindowGroups: a length past the longest given");
  length_ = C;
  inListOrder_ = inListOrder;
  assert(singlesKept_ || !keepSingles);
  omitted_ = 0;
  groups_.Clear();
  if (C > n) {
    windows_.clear();
    return;
  }
  if (C == 1 && longest_ == 1) {
    CountLengthOne(keepSingles);
  } else if (C <= sortLength_) {
    assert(longest_ > 1);
    if (C == 1) SortAndCountShallow();
    if (C <= shallowLength_) {
      EmitShallow(C, keepSingles);
    } else {
      CountBySort(C, keepSingles);
    }
  } else {
    CountBySplit(C, keepSingles);
  }
  if (inListOrder_) OrderRecords();
}

template <typename Code>
void BasicWindowGroups<Code>::SplitGroups(int C, size_t from, size_t to, size_t begin, size_t end,
                                          bool keepSingles, Splitter* sp) {
  const size_t windows = codes_.size() - static_cast<size_t>(C) + 1;
  const Dense* dense = packed_.dense();
  // How far ahead the next codes are fetched: they are read at random.
  // Only this stretch's windows are read; the next is another thread's.
  constexpr size_t kAhead = 64;
  const size_t held = end;
  sp->out = begin;
  size_t b = begin;
  for (size_t g = from; g < to; ++g) {
    const GroupSize group = sizes_[g];
    const size_t e = b + group.size();
    if (group.settled()) {
      // Both windows go on as one pattern: kept without reading them.
      const uint32_t first = windows_[b], second = windows_[b + 1];
      windows_[sp->out] = first;
      windows_[sp->out + 1] = second;
      sp->out += 2;
      sp->repeated += 2;
      sp->sizes[sp->parts++] = GroupSize::Of(2, second - first == static_cast<uint32_t>(C), true);
      b = e;
      continue;
    }
    assert(sp->scratch.size() >= e - b && sp->nextCode.size() >= e - b);
    Dense* const nextCode = sp->nextCode.data();
    size_t size = 0;
    for (size_t k = b; k < e; ++k) {
      __builtin_prefetch(dense + windows_[k + kAhead < held ? k + kAhead : k] + C - 1);
      const uint32_t j = windows_[k];
      // The last window of the shorter length has no code to add; it is
      // the last of its group.
      if (j >= windows) break;
      nextCode[size++] = dense[j + static_cast<size_t>(C) - 1];
    }
    // The group stays where it is: its parts go to windows_[sp->out ..],
    // never past it, and only once it has been read.
    Split(C, windows_.data() + b, size, keepSingles, sp);
    b = e;
  }
}

template <typename Code>
void BasicWindowGroups<Code>::CountBySplit(int C, bool keepSingles) {
  const size_t windows = codes_.size() - static_cast<size_t>(C) + 1;
  const size_t held = windows_.size();
  const size_t groups = sizes_.size();
  // Each thread splits the groups of a stretch of windows_ in place, its
  // parts and their sizes from the stretch's start: a part never needs
  // more room than the windows read before it, and without singles a part
  // holds two windows at least. The stretches are then closed up.
  const int threads = held < kSplitThreadsFrom ? 1 : CoresUpTo(kMaxSplitThreads);
  const size_t T = static_cast<size_t>(threads);
  std::vector<size_t> firstGroup(T + 1, groups), firstWindow(T + 1, held), firstSize(T + 1, 0);
  std::vector<size_t> largest(T, 0);  // the largest group of each stretch
  firstGroup[0] = 0;
  firstWindow[0] = 0;
  if (T == 1) {
    for (size_t g = 0; g < groups; ++g) largest[0] = std::max<size_t>(largest[0], sizes_[g].size());
  } else {
    // The windows and the largest group of each of kStretchPieces pieces
    // of the groups per thread, on the threads; the stretches then end
    // where the pieces' windows pass each thread's share.
    const size_t P = T * kStretchPieces;
    std::vector<size_t> pieceWindows(P, 0), pieceLargest(P, 0);
    OnThreads(threads, [&](int t) {
      for (size_t p = static_cast<size_t>(t) * kStretchPieces; p < (static_cast<size_t>(t) + 1) * kStretchPieces; ++p) {
        size_t w = 0, most = 0;
        for (size_t g = groups * p / P; g < groups * (p + 1) / P; ++g) {
          w += sizes_[g].size();
          most = std::max<size_t>(most, sizes_[g].size());
        }
        pieceWindows[p] = w;
        pieceLargest[p] = most;
      }
    });
    for (size_t p = 0, w = 0, t = 1; p < P; ++p) {
      largest[t - 1] = std::max(largest[t - 1], pieceLargest[p]);
      w += pieceWindows[p];
      if (t < T && w >= held * t / T) {
        firstGroup[t] = groups * (p + 1) / P;
        firstWindow[t] = w;
        ++t;
      }
    }
  }
  for (size_t t = 0; t < T; ++t) {
    const size_t stretch = firstWindow[t + 1] - firstWindow[t];
    firstSize[t + 1] = firstSize[t] + (keepSingles ? stretch : stretch / 2 + 1);
  }
  // Room for every group there can be, so that none is copied as they
  // grow; only the pages written take memory.
  const size_t most = firstSize[T];
  if (newGroups_.capacity() < most) UninitVector<GroupSize>().swap(newGroups_);
  newGroups_.resize(most);
  if (splitters_.size() < T) splitters_.resize(T);
  // Their scratch, for the largest group of each stretch, from here, not
  // from each thread's own heap, which would keep it.
  for (size_t t = 0; t < T; ++t) {
    Splitter& sp = splitters_[t];
    if (sp.scratch.size() < largest[t]) sp.scratch.resize(largest[t]);
    if (sp.nextCode.size() < largest[t]) sp.nextCode.resize(largest[t]);
  }
  OnThreads(threads, [&](int t) {
    const size_t u = static_cast<size_t>(t);
    Splitter& sp = splitters_[u];
    sp.sizes = newGroups_.data() + firstSize[u];
    sp.parts = 0;
    sp.repeated = 0;
    SplitGroups(C, firstGroup[u], firstGroup[u + 1], firstWindow[u], firstWindow[u + 1], keepSingles,
                &sp);
  });
  size_t out = 0, parts = 0, repeated = 0;
  // Where each stretch's groups and windows start once closed up: the
  // slices of the grouping below.
  std::vector<size_t> groupFrom(T + 1), windowFrom(T + 1);
  for (size_t t = 0; t < T; ++t) {
    const Splitter& sp = splitters_[t];
    groupFrom[t] = parts;
    windowFrom[t] = out;
    const size_t kept = sp.out - firstWindow[t];
    if (out != firstWindow[t]) {
      std::memmove(windows_.data() + out, windows_.data() + firstWindow[t], kept * sizeof(uint32_t));
    }
    if (parts != firstSize[t]) {
      std::memmove(newGroups_.data() + parts, sp.sizes, sp.parts * sizeof(GroupSize));
    }
    out += kept;
    parts += sp.parts;
    repeated += sp.repeated;
  }
  groupFrom[T] = parts;
  windowFrom[T] = out;
  windows_.resize(out);
  ReleaseUnused(&windows_);
  newGroups_.resize(parts);
  sizes_.swap(newGroups_);
  singlesKept_ = keepSingles;

  // Each group's record: its first window (the group ascends) and size.
  groups_.GroupSlices(windows, threads, [&](int t, auto emit) {
    const size_t u = static_cast<size_t>(t);
    size_t at = windowFrom[u];
    for (size_t g = groupFrom[u]; g < groupFrom[u + 1]; ++g) {
      const GroupSize group = sizes_[g];
      emit(RecordKey::Of(windows_[at], group.doubled()), group.size());
      at += group.size();
    }
  }, inListOrder_);
  omitted_ = keepSingles ? 0 : static_cast<int32_t>(windows - repeated);
}

template class BasicWindowGroups<char>;
template class BasicWindowGroups<char16_t>;

}  // namespace mirvo
