#include "analysis/window_groups.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "analysis/pattern_table.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// A key's count, a group's size and a record's first window each take 31
// bits; the bit above tells whether the pattern's doubled form occurs.
constexpr uint32_t kRepeats = 1u << 31;
static_assert(kLongestSeries < kRepeats, "counts and windows must fit below the flag bit");

// The number of set bits, without relying on a processor instruction that
// the build does not target (Hacker's Delight, 2nd ed., section 5-1).
inline uint32_t BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Groups up to this size are split by sorting them in place when there are
// more codes than that to count; all others by counting their codes.
constexpr size_t kSmallGroup = 16;

// Patterns are numbered while the table of all keys of the length has at
// most this many entries (12 bytes each), and at most a quarter as many as
// the windows or kKeyFloor: the table's memory follows the series, and a
// short series clears no large table.
constexpr uint64_t kKeyTable = uint64_t{1} << 24;
constexpr uint64_t kKeysPerWindow = 4;
constexpr uint64_t kKeyFloor = 4096;
static_assert(kKeyTable <= (uint64_t{1} << 24), "keys must stay well inside 32 bits");
// How many windows ahead ForEachKey gives the keys that are fetched early.
constexpr size_t kNear = 16;
constexpr size_t kFar = 32;

// The bits of one code in a key: keys are the codes' indices side by side,
// so that moving a key one window on is a shift and a mask.
int CodeBits(int distinct) {
  int bits = 0;
  while ((1 << bits) < distinct) ++bits;
  return bits;
}

// The number of keys of length C, or kKeyTable + 1 once that is larger.
uint64_t KeyRange(int distinct, int C) {
  const uint64_t bits = static_cast<uint64_t>(CodeBits(distinct)) * static_cast<uint64_t>(C);
  return bits > 24 ? kKeyTable + 1 : std::min(uint64_t{1} << bits, kKeyTable + 1);
}

}  // namespace

WindowGroups::WindowGroups(std::string_view codes) : codes_(codes) {
  std::array<uint8_t, 256> codeIndex{};
  distinct_ = IndexCodes(codes, &codeIndex);
  // A long sequence goes in huge pages where the system allows: the splits
  // read it at random, and small pages would cost a page-table walk for
  // most reads.
  constexpr size_t kHugePage = size_t{2} << 20;
  if (codes.size() >= 2 * kHugePage) {
    const size_t bytes = (codes.size() + kHugePage - 1) / kHugePage * kHugePage;
    dense_.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, bytes)));
#ifdef MADV_HUGEPAGE
    if (dense_) madvise(dense_.get(), bytes, MADV_HUGEPAGE);
#endif
  } else {
    dense_.reset(static_cast<uint8_t*>(std::malloc(std::max<size_t>(codes.size(), 1))));
  }
  if (!dense_) throw std::bad_alloc();
  for (size_t i = 0; i < codes.size(); ++i) dense_[i] = codeIndex[static_cast<unsigned char>(codes[i])];
  keyLimit_ = std::min(kKeyTable, std::max<uint64_t>(kKeyFloor, codes.size() / kKeysPerWindow));
}

template <typename Fn>
void WindowGroups::ForEachKey(int C, size_t windows, Fn fn) const {
  const int bits = CodeBits(distinct_);
  const uint32_t mask = static_cast<uint32_t>(KeyRange(distinct_, C) - 1);
  const uint8_t* dense = dense_.get();
  const size_t last = static_cast<size_t>(C) - 1;  // a window's last code
  auto roll = [&](uint32_t key, size_t i) { return ((key << bits) | dense[i]) & mask; };
  // The keys of windows j, j + kNear and j + kFar, for callers that fetch
  // ahead what a key will touch in a large table.
  uint32_t key = 0, near = 0, far = 0;
  for (size_t i = 0; i < last; ++i) {
    key = roll(key, i);
    if (kNear + i < codes_.size()) near = roll(near, kNear + i);
    if (kFar + i < codes_.size()) far = roll(far, kFar + i);
  }
  for (size_t j = 0; j < windows; ++j) {
    key = roll(key, j + last);
    if (j + kNear < windows) near = roll(near, j + kNear + last);
    if (j + kFar < windows) far = roll(far, j + kFar + last);
    fn(j, key, near, far);
  }
}

void WindowGroups::CountByKey(PatternList* list, bool keepSingles) {
  const int C = length_;
  const size_t windows = codes_.size() - static_cast<size_t>(C) + 1;
  const size_t range = static_cast<size_t>(KeyRange(distinct_, C));
  keyCount_.assign(range, 0);
  keyFirst_.resize(range);
  keyOrder_.clear();
  // The doubled pattern occurs at j - C exactly when j - C and j have one
  // key; the key of j - C rolls along C codes behind.
  const int bits = CodeBits(distinct_);
  const uint32_t mask = static_cast<uint32_t>(range - 1);
  const uint8_t* dense = dense_.get();
  uint32_t behind = 0;
  ForEachKey(C, windows, [&](size_t j, uint32_t key, uint32_t near, uint32_t) {
    __builtin_prefetch(keyCount_.data() + near);
    if (j > 0) behind = ((behind << bits) | dense[j - 1]) & mask;
    uint32_t& tally = keyCount_[key];
    if (tally == 0) {
      keyFirst_[key] = static_cast<uint32_t>(j);
      keyOrder_.push_back(key);
    }
    tally = (tally + 1) | (j >= static_cast<size_t>(C) && behind == key ? kRepeats : 0);
  });
  recFirst_.clear();
  recCount_.clear();
  for (const uint32_t key : keyOrder_) {
    const uint32_t count = keyCount_[key] & ~kRepeats;
    if (count == 1 && !keepSingles) {
      ++list->omittedSingles;
      continue;
    }
    recFirst_.push_back(keyFirst_[key] | (keyCount_[key] & kRepeats));
    recCount_.push_back(static_cast<int32_t>(count));
  }
  singlesKept_ = keepSingles;
  EmitRecords(list);
}

void WindowGroups::EmitRecords(PatternList* list) {
  const size_t n = recCount_.size();
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = recCount_[i - 1] >= recCount_[i];
  if (!ordered) ExchangeOrder(recCount_, &order_);
  // Fetched this far ahead: the records in their order lie at random.
  constexpr size_t kAhead = 16;
  // A list that must grow gives its old room back first, not after the
  // copy that growing would make of it.
  if (n > list->records.capacity()) std::vector<PatternNode>().swap(list->records);
  list->records.resize(n);
  for (size_t k = 0; k < n; ++k) {
    size_t from = k;
    if (!ordered) {
      from = order_[k];
      const size_t later = order_[std::min(n - 1, k + kAhead)];
      __builtin_prefetch(recFirst_.data() + later);
      __builtin_prefetch(recCount_.data() + later);
    }
    PatternNode& node = list->records[k];
    node.offset = static_cast<int32_t>(recFirst_[from] & ~kRepeats);
    node.count = recCount_[from];
    node.rep = (recFirst_[from] & kRepeats) != 0 ? 'y' : '-';
  }
}

void WindowGroups::GroupByKey() {
  // The keys are those of the length counted last, one shorter than the
  // next; its groups are its records, or its repeated ones once the
  // singles have left.
  const int L = length_ - 1;
  const size_t windows = codes_.size() - static_cast<size_t>(L) + 1;
  std::vector<uint32_t>& start = keyFirst_;  // reused: where each group fills next
  uint32_t at = 0;
  for (const uint32_t key : keyOrder_) {
    const uint32_t count = keyCount_[key] & ~kRepeats;
    keyCount_[key] = count;
    if (count > 1 || singlesKept_) {
      start[key] = at;
      at += count;
    } else {
      keyCount_[key] = 0;  // not held
    }
  }
  windows_.resize(at);
  sizes_.clear();
  for (const uint32_t key : keyOrder_) {
    if (keyCount_[key] != 0) sizes_.push_back(keyCount_[key]);
  }
  ForEachKey(L, windows, [&](size_t j, uint32_t key, uint32_t near, uint32_t far) {
    __builtin_prefetch(start.data() + far);
    // A key not held has a stale start: kept inside the array.
    __builtin_prefetch(windows_.data() + std::min<size_t>(start[near], at), 1);
    if (keyCount_[key] != 0) windows_[start[key]++] = static_cast<uint32_t>(j);
  });
  // The tables are not needed again.
  for (std::vector<uint32_t>* v : {&keyCount_, &keyFirst_, &keyOrder_}) {
    v->clear();
    v->shrink_to_fit();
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
  firstBits_[w[0] >> 6] |= uint64_t{1} << (w[0] & 63);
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
    for (size_t i = 1; i < size; ++i) {
      const uint64_t key = keyed[i];
      size_t k = i;
      for (; k > 0 && keyed[k - 1] > key; --k) keyed[k] = keyed[k - 1];
      keyed[k] = key;
    }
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

void WindowGroups::Count(PatternList* list, bool keepSingles) {
  const int n = static_cast<int>(codes_.size());
  const int C = ++length_;
  list->length = C;
  list->pooledCount = 0;
  list->records.clear();
  list->omittedSingles = 0;
  assert(singlesKept_ || !keepSingles);
  if (C > n) {
    windows_.clear();
    return;
  }
  if (byKey_) {
    if (KeyRange(distinct_, C) <= keyLimit_) {
      CountByKey(list, keepSingles);
      return;
    }
    // Length 1 always fits the table (at most 256 codes), so there is a
    // length counted by key before this one.
    GroupByKey();
    byKey_ = false;
  }
  CountBySplit(list, keepSingles);
}

void WindowGroups::CountBySplit(PatternList* list, bool keepSingles) {
  const int C = length_;
  const size_t windows = codes_.size() - static_cast<size_t>(C) + 1;
  firstBits_.assign((windows + 63) / 64, 0);
  repeatedWindows_ = 0;
  newSizes_.clear();
  const uint8_t* dense = dense_.get();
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
  sizes_.swap(newSizes_);
  singlesKept_ = keepSingles;

  // Each group's record goes to the rank of its first window among the
  // groups' first windows.
  rankBefore_.resize(firstBits_.size());
  uint32_t total = 0;
  for (size_t w = 0; w < firstBits_.size(); ++w) {
    rankBefore_[w] = total;
    total += BitCount(firstBits_[w]);
  }
  recFirst_.resize(total);
  recCount_.resize(total);
  b = 0;
  for (const uint32_t sized : sizes_) {
    const uint32_t j = windows_[b];
    const uint64_t below = (uint64_t{1} << (j & 63)) - 1;
    const size_t rank = rankBefore_[j >> 6] + BitCount(firstBits_[j >> 6] & below);
    recFirst_[rank] = j | (sized & kRepeats);
    recCount_[rank] = static_cast<int32_t>(sized & ~kRepeats);
    b += sized & ~kRepeats;
  }
  if (!keepSingles) list->omittedSingles = static_cast<int32_t>(windows - repeatedWindows_);
  EmitRecords(list);
}

}  // namespace mirvo
