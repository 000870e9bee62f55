#include "analysis/window_groups.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "analysis/pattern_table.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// A key's count, a group's size and a record's first window each take 31
// bits; the bit above tells whether the pattern's doubled form occurs.
constexpr uint32_t kRepeats = 1u << 31;
static_assert(kLongestSeries < kRepeats, "counts and windows must fit below the flag bit");

// Groups up to this size are split by sorting them in place when there are
// more codes than that to count; all others by counting their codes.
constexpr size_t kSmallGroup = 16;

// The windows are sorted by at most this many bits of codes, so that a
// sorted window's codes come from one 64-bit load.
constexpr int kSortBits = 32;
// The sort takes this many bits of the key per pass at most: the counts of
// one pass's digits stay in the first-level cache.
constexpr int kDigitBits = 11;
// Parts of the sort larger than this many entries (8 bytes each, twice)
// are split before they are sorted: smaller ones are sorted in the cache.
// Splitting costs a pass of its own and leaves many small parts, so parts
// of a few megabytes, which the last level of the cache holds, are sorted
// whole.
constexpr size_t kCachedEntries = size_t{1} << 17;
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
// Bytes after the codes that a load of several codes at once may read.
constexpr size_t kTail = 128;
// Records of counts below this are grouped by count through a table; those
// of larger counts, at most one per this many windows, are sorted.
constexpr uint32_t kTableCounts = 4096;
// The keys of one count are ordered through bitmaps from this many on;
// fewer are sorted outright. The bitmaps cost little more than their keys:
// a bit per word of them tells which words to read.
constexpr size_t kSortedLevel = 32;

// The bits of one code in a key: keys are the codes' indices side by side,
// so that moving a key one window on is a shift and a mask.
int CodeBits(int distinct) {
  int bits = 0;
  while ((1 << bits) < distinct) ++bits;
  return bits;
}

// The highest `bits` bits set.
uint64_t TopBits(int bits) { return bits == 0 ? 0 : ~uint64_t{0} << (64 - bits); }

uint64_t LoadHighFirst(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

uint64_t LoadLittle(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Bit k set when byte k (in memory order) of x is zero (Hacker's Delight,
// 2nd ed., section 6-1), gathered into the low 8 bits by one multiplication
// whose partial products do not overlap.
uint32_t ZeroBytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  const uint64_t high = ~(((x & kLow7) + kLow7) | x | kLow7);
  return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

uint64_t HashSlot(uint64_t key, int logSlots) {
  return (key * 0x9e3779b97f4a7c15ull) >> (64 - logSlots);
}

// Orders a few entries in place.
void InsertionSort(uint64_t* a, size_t size) {
  for (size_t i = 1; i < size; ++i) {
    const uint64_t entry = a[i];
    size_t k = i;
    for (; k > 0 && a[k - 1] > entry; --k) a[k] = a[k - 1];
    a[k] = entry;
  }
}

// Orders a[0 .. size) by the `bits` bits above the low 32 of each entry,
// and then by the low 32, all bits higher up being equal; tmp has room for
// size entries. A part too large for the cache is first split by its
// highest digit, so that every part is sorted in the cache.
void SortEntries(uint64_t* a, uint64_t* tmp, size_t size, int bits) {
  if (size <= kSmallGroup || bits == 0) {
    InsertionSort(a, size);
    return;
  }
  std::array<uint32_t, size_t{1} << kDigitBits> count;
  if (size > kCachedEntries && bits > kDigitBits) {
    const int shift = 32 + bits - kDigitBits;
    const uint64_t mask = (uint64_t{1} << kDigitBits) - 1;
    count.fill(0);
    for (size_t i = 0; i < size; ++i) ++count[(a[i] >> shift) & mask];
    std::array<uint32_t, size_t{1} << kDigitBits> start;
    uint32_t at = 0;
    for (size_t d = 0; d < count.size(); ++d) {
      start[d] = at;
      at += count[d];
    }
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
    uint32_t at = 0;
    for (size_t d = 0; d < digits; ++d) {
      const uint32_t here = count[d];
      count[d] = at;
      at += here;
    }
    for (size_t i = 0; i < size; ++i) to[count[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::copy(from, from + size, a);
}

}  // namespace

WindowGroups::WindowGroups(std::string_view codes, int longest) : codes_(codes) {
  std::array<uint8_t, 256> codeIndex{};
  distinct_ = IndexCodes(codes, &codeIndex);
  codeBits_ = CodeBits(distinct_);
  const size_t n = codes.size();
  dense_.resize(n + kTail);
  for (size_t i = 0; i < n; ++i) dense_[i] = codeIndex[static_cast<unsigned char>(codes[i])];
  std::fill(dense_.begin() + static_cast<std::ptrdiff_t>(n), dense_.end(), 0);
  longest_ = longest;
  sortLength_ = std::max(1, std::min({longest, kSortBits / std::max(codeBits_, 1),
                                      static_cast<int>(std::min<size_t>(n, INT_MAX))}));
  // The lengths that have few patterns, whatever the codes, and not the
  // last sorted one, whose windows the splits take over.
  uint64_t patterns = 1;
  while (shallowLength_ + 1 < sortLength_ &&
         patterns * static_cast<uint64_t>(distinct_) * kWindowsPerShallowPattern <= n) {
    patterns *= static_cast<uint64_t>(distinct_);
    ++shallowLength_;
  }
}

void WindowGroups::PackCodes() {
  const size_t n = codes_.size();
  // The packed codes, the first in the highest bits.
  packed_.assign((n * static_cast<size_t>(codeBits_) + 7) / 8 + kTail, 0);
  if (codeBits_ > 0) {
    uint64_t acc = 0;
    int held = 0;
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      acc = (acc << codeBits_) | dense_[i];
      held += codeBits_;
      if (held >= 8) {
        held -= 8;
        packed_[at++] = static_cast<uint8_t>(acc >> held);
      }
    }
    if (held > 0) packed_[at] = static_cast<uint8_t>(acc << (8 - held));
  }
}

uint64_t WindowGroups::KeyAt(size_t j) const {
  const uint64_t bit = static_cast<uint64_t>(codeBits_) * j;
  return (LoadHighFirst(packed_.data() + (bit >> 3)) << (bit & 7)) &
         TopBits(codeBits_ * sortLength_);
}

template <typename Visit>
void WindowGroups::SortWindows(Visit visit) {
  const size_t n = codes_.size();
  const int keyBits = codeBits_ * sortLength_;
  windows_.resize(n);
  common_.resize(n);
  if (keyBits == 0) {
    // One code: every window holds the same codes.
    for (size_t j = 0; j < n; ++j) {
      windows_[j] = static_cast<uint32_t>(j);
      common_[j] = static_cast<uint8_t>(j == 0 ? 0 : sortLength_);
      visit(windows_[j], common_[j]);
    }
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
  std::vector<uint32_t> start(buckets + 1, 0);
  for (size_t j = 0; j < n; ++j) ++start[topOf(KeyAt(j)) + 1];
  for (size_t d = 0; d < buckets; ++d) start[d + 1] += start[d];
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t j = 0; j < n; ++j) windows_[next[topOf(KeyAt(j))]++] = static_cast<uint32_t>(j);
  }
  std::vector<uint64_t> entries, other;
  const uint8_t* packed = packed_.data();
  const uint64_t bits = static_cast<uint64_t>(codeBits_);
  // Held apart from the members: a byte written through common_ could be
  // any of them, and they would be read again after every write.
  uint32_t* const windows = windows_.data();
  uint8_t* const common = common_.data();
  // The whole codes in so many equal leading bits, without a division per
  // window.
  std::array<uint8_t, 65> codesInBits;
  for (int b = 0; b <= 64; ++b) {
    codesInBits[static_cast<size_t>(b)] = static_cast<uint8_t>(std::min(b / codeBits_, sortLength_));
  }
  uint64_t before = 0;  // the key of the window before, aligned as the entries
  // The leading codes that the key shares with the one before.
  auto sharedWithBefore = [&](uint64_t key, size_t at) {
    const uint64_t differ = (key ^ before) << (64 - keyBits);
    return at == 0 ? uint8_t{0} : codesInBits[differ == 0 ? 64 : __builtin_clzll(differ)];
  };
  for (size_t d = 0; d < buckets; ++d) {
    const size_t size = start[d + 1] - start[d];
    if (size == 0) continue;
    if (restBits == 0) {
      // The digit was the whole key: the bucket is in order already.
      const uint64_t key = static_cast<uint64_t>(d);
      for (size_t at = start[d]; at < start[d + 1]; ++at) {
        common[at] = sharedWithBefore(key, at);
        visit(windows[at], common[at]);
        before = key;
      }
      continue;
    }
    if (entries.size() < size) {
      entries.resize(size);
      other.resize(size);
    }
    // The bucket's windows ascend, so their codes are read in order of
    // address, though far apart: fetched ahead.
    const uint32_t* bucket = windows_.data() + start[d];
    for (size_t i = 0; i < size; ++i) {
      if (i + kFetchAhead < size) __builtin_prefetch(packed + ((bits * bucket[i + kFetchAhead]) >> 3));
      entries[i] = (restOf(KeyAt(bucket[i])) << 32) | bucket[i];
    }
    SortEntries(entries.data(), other.data(), size, restBits);
    const uint64_t* from = entries.data();
    const uint64_t top = static_cast<uint64_t>(d) << restBits;
    for (size_t i = 0; i < size; ++i) {
      const uint64_t key = top | (from[i] >> 32);
      const size_t at = start[d] + i;
      windows[at] = static_cast<uint32_t>(from[i]);
      common[at] = sharedWithBefore(key, at);
      visit(windows[at], common[at]);
      before = key;
    }
  }
}

void WindowGroups::FindDoubled(int C) {
  doubled_.Clear();
  const size_t n = codes_.size();
  const size_t c = static_cast<size_t>(C);
  if (n < 2 * c) return;
  // Bit i of `agree` says that codes i and i + C are equal, for
  // i < n - C; the doubled pattern starts at j when bits j .. j + C - 1
  // are all set. C <= 64, so a run of C set bits ending in one word of 64
  // begins in it or in the word before.
  const size_t positions = n - c;
  const uint8_t* dense = dense_.data();
  const uint64_t prefixMask = TopBits(codeBits_ * C);
  uint64_t previous = 0;
  uint64_t lastKey = 1;  // no key: keys leave the low bit clear
  // Where the current stretch of consecutive doubled windows began, and
  // the last such window: C windows on, a doubled window has the pattern
  // of the one C back, so a long stretch has only C patterns.
  size_t stretchBegin = 0;
  size_t lastFound = SIZE_MAX - 1;
  for (size_t base = 0; base < positions; base += 64) {
    uint64_t agree = 0;
    for (size_t q = 0; q < 64; q += 8) {
      const uint64_t x = LoadLittle(dense + base + q) ^ LoadLittle(dense + base + q + c);
      agree |= static_cast<uint64_t>(ZeroBytes(x)) << q;
    }
    if (positions - base < 64) agree &= (uint64_t{1} << (positions - base)) - 1;
    // Bit 64 + e of `ends` is set when the C bits up to e are all set: the
    // AND of the word pair shifted by 0 .. C - 1, by doubling.
    const unsigned __int128 pair = (static_cast<unsigned __int128>(agree) << 64) | previous;
    unsigned __int128 ends = ~static_cast<unsigned __int128>(0);
    unsigned __int128 power = pair;
    int shift = 0;
    for (int k = 0; (1 << k) <= C; ++k) {
      if ((C >> k) & 1) {
        ends &= power << shift;
        shift += 1 << k;
      }
      power &= power << (1 << k);
    }
    uint64_t found = static_cast<uint64_t>(ends >> 64);
    previous = agree;
    while (found != 0) {
      const size_t e = base + static_cast<size_t>(__builtin_ctzll(found));
      found &= found - 1;
      if (e != lastFound + 1) stretchBegin = e;
      lastFound = e;
      if (e - stretchBegin >= c) continue;
      const uint64_t key = KeyAt(e + 1 - c) & prefixMask;
      // Doubled windows come in runs of one pattern (a run of one code).
      if (key == lastKey) continue;
      lastKey = key;
      doubled_.Insert(key);
    }
  }
}

bool WindowGroups::DoubledAmongSorted(uint32_t j, int C) const {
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

void WindowGroups::KeySet::Clear() {
  slots_.assign(64, 0);
  size_ = 0;
}

size_t WindowGroups::KeySet::SlotOf(uint64_t marked) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = HashSlot(marked, __builtin_ctzll(slots_.size()));
  while (slots_[slot] != 0 && slots_[slot] != marked) slot = (slot + 1) & mask;
  return slot;
}

void WindowGroups::KeySet::Insert(uint64_t key) {
  const uint64_t marked = key | 1;
  const size_t slot = SlotOf(marked);
  if (slots_[slot] == marked) return;
  slots_[slot] = marked;
  if (2 * ++size_ <= slots_.size()) return;
  // Half full: twice the slots.
  std::vector<uint64_t> old(2 * slots_.size(), 0);
  old.swap(slots_);
  for (const uint64_t k : old) {
    if (k != 0) slots_[SlotOf(k)] = k;
  }
}

bool WindowGroups::KeySet::Contains(uint64_t key) const {
  return size_ > 0 && slots_[SlotOf(key | 1)] != 0;
}

size_t WindowGroups::FirstWithPrefix(uint64_t prefix, uint64_t mask) const {
  return static_cast<size_t>(
      std::partition_point(windows_.begin(), windows_.end(),
                           [&](uint32_t w) { return (KeyAt(w) & mask) < prefix; }) -
      windows_.begin());
}

void WindowGroups::SortAndCountShallow() {
  PackCodes();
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
  // Each window as the sort puts it in its place.
  SortWindows([&](uint32_t j, uint8_t shared) {
    for (int C = D; C > shared; --C) close(C);
    // Near the end a window has fewer codes: it counts at its own length
    // and, through the closings, at the shorter ones.
    const size_t own = std::min(static_cast<size_t>(D), n - j);
    ++count[own];
    first[own] = std::min(first[own], j);
  });
  for (int C = D; C > 0; --C) close(C);
}

void WindowGroups::EmitShallow(bool keepSingles) {
  const int C = length_;
  const size_t c = static_cast<size_t>(C);
  const size_t windows = codes_.size() - c + 1;
  std::vector<uint32_t>& first = shallowFirst_[c];
  std::vector<uint32_t>& count = shallowCount_[c];
  // Few patterns whose doubled form fits the sorted keys are looked for
  // among the sorted windows; else the doubled windows are found in the
  // sequence.
  const bool bySearch =
      2 * C <= sortLength_ && first.size() * kBisectionCost < windows_.size();
  if (!bySearch) FindDoubled(C);
  const uint64_t prefixMask = TopBits(codeBits_ * C);
  size_t kept = 0;
  size_t repeated = 0;
  for (size_t r = 0; r < first.size(); ++r) {
    const uint32_t j = first[r];
    if (count[r] == 1 && !keepSingles) continue;
    if (count[r] > 1) repeated += count[r];
    const bool doubled = count[r] > 1 && (bySearch ? DoubledAmongSorted(j, C)
                                                   : doubled_.Contains(KeyAt(j) & prefixMask));
    first[kept] = j | (doubled ? kRepeats : 0);
    count[kept++] = count[r];
  }
  first.resize(kept);
  count.resize(kept);
  singlesKept_ = keepSingles;
  omitted_ = keepSingles ? 0 : static_cast<int32_t>(windows - repeated);
  GroupByCount(windows, [&](auto emit) {
    for (size_t r = 0; r < kept; ++r) emit(first[r], count[r]);
  });
  std::vector<uint32_t>().swap(first);
  std::vector<uint32_t>().swap(count);
}

template <typename Each>
void WindowGroups::GroupByCount(size_t windows, Each each) {
  auto keyOf = [](uint32_t first) {
    return CompactList::KeyOf(first & ~kRepeats, (first & kRepeats) != 0);
  };
  // How many records have each count, and those of large counts in order.
  // The table is kept from length to length, and only the counts up to
  // the largest in it are read and cleared: a short series has many
  // lengths with few records.
  if (countTable_.empty()) countTable_.assign(kTableCounts, 0);
  uint32_t* const start = countTable_.data();
  uint32_t top = 0;  // the largest count in the table
  frequent_.clear();
  each([&](uint32_t first, uint32_t count) {
    count &= ~kRepeats;
    if (count < kTableCounts) {
      ++start[count];
      top = std::max(top, count);
    } else {
      frequent_.emplace_back(count, keyOf(first));
    }
  });
  std::sort(frequent_.begin(), frequent_.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  levels_.clear();
  byLevel_.clear();
  for (size_t i = 0; i < frequent_.size(); ++i) {
    byLevel_.push_back(frequent_[i].second);
    if (i + 1 == frequent_.size() || frequent_[i + 1].first != frequent_[i].first) {
      levels_.push_back({static_cast<int32_t>(frequent_[i].first), static_cast<uint32_t>(i + 1)});
    }
  }
  uint32_t at = static_cast<uint32_t>(frequent_.size());
  const size_t tableLevels = levels_.size();
  for (uint32_t count = top; count > 0; --count) {
    const uint32_t here = start[count];
    start[count] = at;
    at += here;
    if (here > 0) levels_.push_back({static_cast<int32_t>(count), at});
  }
  byLevel_.resize(at);
  uint32_t* keys = byLevel_.data();
  each([&](uint32_t first, uint32_t count) {
    count &= ~kRepeats;
    if (count < kTableCounts) keys[start[count]++] = keyOf(first);
  });
  std::fill(start, start + top + 1, 0);
  // Each count's keys in ascending order: a few sorted outright, more
  // through bitmaps of the first windows and of the doubled flags, with a
  // bit per word of the first that tells where the words in use are.
  const size_t words = (windows + 63) / 64;
  for (size_t v = tableLevels; v < levels_.size(); ++v) {
    uint32_t* const begin = keys + (v == 0 ? 0 : levels_[v - 1].end);
    uint32_t* const end = keys + levels_[v].end;
    if (static_cast<size_t>(end - begin) < kSortedLevel) {
      std::sort(begin, end);
      continue;
    }
    if (firstBits_.size() < words) {
      firstBits_.assign(words, 0);
      repeatBits_.assign(words, 0);
      wordsInUse_.assign((words + 63) / 64, 0);
    }
    size_t low = SIZE_MAX, high = 0;
    for (const uint32_t* k = begin; k != end; ++k) {
      const size_t j = CompactList::FirstOf(*k);
      const uint64_t bit = uint64_t{1} << (j & 63);
      firstBits_[j >> 6] |= bit;
      if (CompactList::RepeatsOf(*k)) repeatBits_[j >> 6] |= bit;
      wordsInUse_[j >> 12] |= uint64_t{1} << ((j >> 6) & 63);
      low = std::min(low, j >> 12);
      high = std::max(high, j >> 12);
    }
    uint32_t* to = begin;
    for (size_t u = low; u <= high; ++u) {
      uint64_t inUse = wordsInUse_[u];
      wordsInUse_[u] = 0;
      while (inUse != 0) {
        const size_t w = (u << 6) | static_cast<size_t>(__builtin_ctzll(inUse));
        inUse &= inUse - 1;
        uint64_t bits = firstBits_[w];
        const uint64_t repeats = repeatBits_[w];
        firstBits_[w] = 0;
        if (repeats != 0) repeatBits_[w] = 0;
        const uint32_t base = static_cast<uint32_t>(w << 6);
        do {
          const int offset = __builtin_ctzll(bits);
          *to++ = CompactList::KeyOf(base + static_cast<uint32_t>(offset), (repeats >> offset) & 1);
          bits &= bits - 1;
        } while (bits != 0);
      }
    }
  }
}

void WindowGroups::CountBySort(bool keepSingles) {
  const int C = length_;
  const size_t lastStart = codes_.size() - static_cast<size_t>(C);
  const uint64_t prefixMask = TopBits(codeBits_ * C);
  const size_t held = windows_.size();
  uint32_t* windows = windows_.data();
  uint8_t* common = common_.data();
  FindDoubled(C);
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
  uint32_t runDoubled = 0;
  const size_t* mark = marks_.data();
  auto closeRun = [&]() __attribute__((always_inline)) {
    const size_t size = out - runStart;
    if (size == 1 && !keepSingles) {
      out = runStart;  // a pattern seen once, now and at every longer length
      return;
    }
    if (size > 1) repeated += size;
    foundFirst_.push_back(runFirst | runDoubled);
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
      runDoubled = 0;
    } else {
      runFirst = std::min(runFirst, j);
    }
    if (i == *mark) {
      runDoubled = kRepeats;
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
    if (newSizes_[r] > 1 && doubled_.Contains(KeyAt(foundFirst_[r] & ~kRepeats) & prefixMask)) {
      foundFirst_[r] |= kRepeats;
    }
  }
  GroupByCount(lastStart + 1, [&](auto emit) {
    for (size_t r = 0; r < foundFirst_.size(); ++r) emit(foundFirst_[r], newSizes_[r]);
  });
  if (C == sortLength_) {
    // The groups of the splits: the windows of one pattern of this length
    // are neighbours and share every key bit, so they are ascending.
    sizes_.swap(newSizes_);
    common_.clear();
    common_.shrink_to_fit();
  }
  // Given back before the records are ordered, the most held at once.
  for (HugeVector<uint32_t>* v : {&foundFirst_, &newSizes_}) HugeVector<uint32_t>().swap(*v);
}

void WindowGroups::OrderRecords() {
  keys_.resize(byLevel_.size());
  ExchangeOrderOfLevels(byLevel_, levels_, keys_.data());
}

void WindowGroups::WriteList(PatternList* list) const {
  // A list that must grow gives its old room back first, not after the
  // copy that growing would make of it.
  if (keys_.size() > list->records.capacity()) decltype(list->records)().swap(list->records);
  list->records.resize(keys_.size());
  size_t k = 0;
  for (const CompactList::Level& level : levels_) {
    for (; k < level.end; ++k) list->records[k] = CompactList::NodeOf(keys_[k], level.count);
  }
}

void WindowGroups::KeepPart(const uint32_t* part, size_t size, size_t* out) {
  uint32_t* w = windows_.data() + *out;
  // The part may already lie in windows_ at or after *out, never before,
  // so a forward copy is safe.
  if (w != part) {
    for (size_t i = 0; i < size; ++i) w[i] = part[i];
  }
  *out += size;
  // The doubled pattern occurs at i exactly when i + C starts the same
  // pattern: a walk of two positions through the ascending part.
  const uint32_t gap = static_cast<uint32_t>(length_);
  bool repeats = false;
  for (size_t p = 0, q = 1; p < size && q < size && !repeats; ++p) {
    const uint32_t target = w[p] + gap;
    while (q < size && w[q] < target) ++q;
    repeats = q < size && w[q] == target;
  }
  if (size > 1) repeatedWindows_ += size;
  newSizes_.push_back(static_cast<uint32_t>(size) | (repeats ? kRepeats : 0));
}

void WindowGroups::Split(const uint32_t* group, size_t size, bool keepSingles, size_t* out) {
  if (size == 0) return;
  if (size == 1) {
    if (keepSingles) KeepPart(group, 1, out);
    return;
  }
  const uint8_t* next = nextCode_.data();
  bool oneCode = true;
  for (size_t i = 1; i < size; ++i) oneCode &= next[i] == next[0];
  if (oneCode) {
    KeepPart(group, size, out);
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
      if (k - i > 1 || keepSingles) KeepPart(part, k - i, out);
      i = k;
    }
    return;
  }
  // A stable counting sort by code into scratch_, then each part kept or
  // dropped.
  // Only the entries of the codes in use are cleared: groups are many.
  std::array<uint32_t, 256> count;
  std::array<uint32_t, 256> start;
  std::fill_n(count.begin(), distinct_, 0);
  for (size_t i = 0; i < size; ++i) ++count[next[i]];
  uint32_t at = 0;
  for (int c = 0; c < distinct_; ++c) {
    start[static_cast<size_t>(c)] = at;
    at += count[static_cast<size_t>(c)];
  }
  uint32_t* sorted = scratch_.data();
  for (size_t i = 0; i < size; ++i) sorted[start[next[i]]++] = group[i];
  uint32_t begin = 0;
  for (int c = 0; c < distinct_; ++c) {
    const uint32_t n = count[static_cast<size_t>(c)];
    if (n > 1 || (n == 1 && keepSingles)) KeepPart(sorted + begin, n, out);
    begin += n;
  }
}

void WindowGroups::CountLengthOne(bool keepSingles) {
  // The codes are numbered in order of first appearance, so that order is
  // the records' order too.
  const size_t n = codes_.size();
  const size_t distinct = static_cast<size_t>(distinct_);
  std::vector<uint32_t> count(distinct, 0), first(distinct, 0);
  std::vector<bool> doubled(distinct, false);
  const uint8_t* dense = dense_.data();
  for (size_t j = 0; j < n; ++j) {
    const uint8_t code = dense[j];
    if (count[code]++ == 0) first[code] = static_cast<uint32_t>(j);
    if (j + 1 < n && dense[j + 1] == code) doubled[code] = true;
  }
  for (size_t code = 0; code < distinct; ++code) omitted_ += count[code] == 1 && !keepSingles;
  GroupByCount(n, [&](auto emit) {
    for (size_t code = 0; code < distinct; ++code) {
      if (count[code] > 1 || keepSingles) emit(first[code] | (doubled[code] ? kRepeats : 0), count[code]);
    }
  });
  singlesKept_ = keepSingles;
}

void WindowGroups::Count(PatternList* list, bool keepSingles) {
  CountNext(keepSingles);
  list->length = length_;
  list->pooledCount = 0;
  list->records.clear();
  list->omittedSingles = omitted_;
  WriteList(list);
}

CompactList WindowGroups::CountCompact() {
  CountNext(false);
  CompactList list;
  list.length = length_;
  list.omittedSingles = omitted_;
  list.keys = keys_;
  list.levels = levels_;
  return list;
}

void WindowGroups::CountNext(bool keepSingles) {
  const int n = static_cast<int>(codes_.size());
  const int C = ++length_;
  assert(singlesKept_ || !keepSingles);
  omitted_ = 0;
  byLevel_.clear();
  levels_.clear();
  if (C > n) {
    windows_.clear();
    keys_.clear();
    return;
  }
  if (C == 1 && longest_ == 1) {
    CountLengthOne(keepSingles);
  } else if (C <= sortLength_) {
    assert(longest_ > 1);
    if (C == 1) SortAndCountShallow();
    if (C <= shallowLength_) {
      EmitShallow(keepSingles);
    } else {
      CountBySort(keepSingles);
    }
  } else {
    CountBySplit(keepSingles);
  }
  OrderRecords();
}

void WindowGroups::CountBySplit(bool keepSingles) {
  const int C = length_;
  const size_t windows = codes_.size() - static_cast<size_t>(C) + 1;
  repeatedWindows_ = 0;
  newSizes_.clear();
  const uint8_t* dense = dense_.data();
  // How far ahead the next codes are fetched: they are read at random.
  constexpr size_t kAhead = 64;
  const size_t held = windows_.size();
  size_t out = 0;
  size_t b = 0;
  for (const uint32_t sized : sizes_) {
    const size_t e = b + (sized & ~kRepeats);
    if (scratch_.size() < e - b) scratch_.resize(e - b);
    if (nextCode_.size() < e - b) nextCode_.resize(e - b);
    size_t size = 0;
    for (size_t k = b; k < e; ++k) {
      __builtin_prefetch(dense + windows_[k + kAhead < held ? k + kAhead : k] + C - 1);
      const uint32_t j = windows_[k];
      // The last window of the shorter length has no code to add; it is
      // the last of its group.
      if (j >= windows) break;
      nextCode_[size++] = dense[j + static_cast<size_t>(C) - 1];
    }
    // The group stays where it is: its parts go to windows_[out ..], never
    // past it, and only once it has been read.
    Split(windows_.data() + b, size, keepSingles, &out);
    b = e;
  }
  windows_.resize(out);
  ReleaseUnused(&windows_);
  sizes_.swap(newSizes_);
  singlesKept_ = keepSingles;

  // Each group's record: its first window (the group ascends) and size.
  GroupByCount(windows, [&](auto emit) {
    size_t at = 0;
    for (const uint32_t sized : sizes_) {
      emit(windows_[at] | (sized & kRepeats), sized);
      at += sized & ~kRepeats;
    }
  });
  omitted_ = keepSingles ? 0 : static_cast<int32_t>(windows - repeatedWindows_);
}

}  // namespace mirvo
