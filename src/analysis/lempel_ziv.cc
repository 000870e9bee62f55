#include "analysis/lempel_ziv.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "analysis/bucket_suffix_sort.h"
#include "analysis/code_unit.h"
#include "base/huge_pages.h"

namespace mirvo {

namespace {

constexpr uint32_t kEmpty = UINT32_MAX;
// How many slots ahead the inducing scans fetch the value they will read:
// the reads are at random.
constexpr size_t kAhead = 32;

// Marks each value of T[0 .. n) with the type of its suffix in the low bit,
// in place and from the back: 2 v + 1 for S-type (smaller than the suffix
// after it), 2 v for L-type. The last value, the sentinel, is S-type.
template <typename Typed>
void MarkTypes(Typed* T, size_t n) {
  T[n - 1] = static_cast<Typed>(T[n - 1] << 1 | 1);
  for (size_t i = n - 1; i-- > 0;) {
    const Typed next = T[i + 1];
    const Typed v = T[i];
    const bool s = v < (next >> 1) || (v == (next >> 1) && (next & 1));
    T[i] = static_cast<Typed>(v << 1 | (s ? 1 : 0));
  }
}

// SA-IS (Nong, Zhang and Chan 2009, "Linear suffix array construction by
// almost pure induced-sorting", DCC 2009, 193-202): the suffix array of
// T[0 .. n), marked by MarkTypes, whose values lie in [0, K) and whose
// last, the sentinel, is the only 0. Sorts the LMS substrings by inducing,
// names them, sorts the named string (recursively where names repeat) and
// induces the whole order from it. SA must have n slots; at most n / 2 of
// its slots hold the reduced problem during the recursion.
// T is read at random throughout: its value and type are one read, and the
// top level keeps it in as few bytes as they need.
template <typename Typed>
void InducedSort(const Typed* T, uint32_t* SA, size_t n, size_t K) {
  if (n == 1) {  // the sentinel alone
    SA[0] = 0;
    return;
  }
  const auto stype = [&](size_t i) { return (T[i] & 1) != 0; };
  const auto lms = [&](size_t i) { return i > 0 && stype(i) && !stype(i - 1); };
  // The size of each value's bucket, counted once.
  UninitHugeVector<uint32_t> sizes(K, 0);
  for (size_t i = 0; i < n; ++i) ++sizes[T[i] >> 1];
  UninitHugeVector<uint32_t> bucket(K);
  const auto buckets = [&](bool ends) {
    uint32_t sum = 0;
    for (size_t c = 0; c < K; ++c) {
      sum += sizes[c];
      bucket[c] = ends ? sum : sum - sizes[c];
    }
  };
  // s - 1 < n holds for a slot that holds a suffix other than the first:
  // an empty slot and suffix 0 wrap to beyond n.
  const auto induce = [&] {
    buckets(false);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        const uint32_t a = SA[i + kAhead] - 1;
        if (a < n) __builtin_prefetch(T + a);
      }
      const uint32_t j = SA[i] - 1;
      if (j < n && !(T[j] & 1)) SA[bucket[T[j] >> 1]++] = j;
    }
    buckets(true);
    for (size_t i = n; i-- > 0;) {
      if (i >= kAhead) {
        const uint32_t a = SA[i - kAhead] - 1;
        if (a < n) __builtin_prefetch(T + a);
      }
      const uint32_t j = SA[i] - 1;
      if (j < n && (T[j] & 1)) SA[--bucket[T[j] >> 1]] = j;
    }
  };
  // The LMS suffixes at the ends of their buckets, then the order of their
  // substrings by inducing.
  std::fill(SA, SA + n, kEmpty);
  buckets(true);
  for (size_t i = 1; i < n; ++i) {
    if (lms(i)) SA[--bucket[T[i] >> 1]] = static_cast<uint32_t>(i);
  }
  induce();
  size_t n1 = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(T + SA[i + kAhead]);
    if (lms(SA[i])) SA[n1++] = SA[i];
  }
  // Names of the LMS substrings, equal substrings one name, at SA[n1 +
  // position / 2] (two LMS positions are at least two apart). Values and
  // types compare at once.
  std::fill(SA + n1, SA + n, kEmpty);
  uint32_t names = 0;
  uint32_t prev = kEmpty;
  for (size_t k = 0; k < n1; ++k) {
    if (k + kAhead < n1) {
      __builtin_prefetch(T + SA[k + kAhead]);
      __builtin_prefetch(SA + n1 + SA[k + kAhead] / 2, 1);
    }
    const uint32_t pos = SA[k];
    bool differ = false;
    for (size_t d = 0; d < n; ++d) {
      if (prev == kEmpty || T[pos + d] != T[prev + d]) {
        differ = true;
        break;
      }
      if (d > 0 && (lms(pos + d) || lms(prev + d))) break;
    }
    if (differ) {
      ++names;
      prev = pos;
    }
    SA[n1 + pos / 2] = names - 1;
  }
  for (size_t i = n, j = n; i-- > n1;) {
    if (SA[i] != kEmpty) SA[--j] = SA[i];
  }
  // The reduced string: the names in text order, at the end of SA; its
  // suffix array at the start.
  uint32_t* s1 = SA + n - n1;
  uint32_t* sa1 = SA;
  if (names < n1) {
    MarkTypes(s1, n1);
    InducedSort<uint32_t>(s1, sa1, n1, names);
  } else {
    for (size_t i = 0; i < n1; ++i) sa1[s1[i]] = static_cast<uint32_t>(i);
  }
  // From the order of the LMS suffixes to the order of all.
  for (size_t i = 1, j = 0; i < n; ++i) {
    if (lms(i)) s1[j++] = static_cast<uint32_t>(i);
  }
  for (size_t k = 0; k < n1; ++k) {
    if (k + kAhead < n1) __builtin_prefetch(s1 + sa1[k + kAhead]);
    sa1[k] = s1[sa1[k]];
  }
  std::fill(SA + n1, SA + n, kEmpty);
  buckets(true);
  for (size_t k = n1; k-- > 0;) {
    if (k >= kAhead) __builtin_prefetch(T + SA[k - kAhead]);
    const uint32_t j = SA[k];
    SA[k] = kEmpty;
    SA[--bucket[T[j] >> 1]] = j;
  }
  induce();
}

}  // namespace

namespace {

// A series of at least this many codes is sorted first by buckets on
// several threads (bucket_suffix_sort.h); below it, starting the threads
// costs more than the single pass of SA-IS.
constexpr size_t kBucketSortFrom = size_t{1} << 16;
// The bucket sort uses at most this many threads: past them the passes
// are bound by memory, not by cores, and the rest of the machine stays for
// the counting that runs beside the parsing.
constexpr unsigned kMaxSortThreads = 8;

// The suffix array of s closed by the sentinel: n + 1 entries, the first
// the empty suffix n. In huge pages, which its random reads and writes
// cross with fewer page-table walks, and not zeroed first.
template <typename Code>
UninitHugeVector<uint32_t> SortedSuffixes(std::basic_string_view<Code> s) {
  const size_t n = s.size();
  UninitHugeVector<uint32_t> SA(n + 1);
  SA[0] = static_cast<uint32_t>(n);
  const unsigned threads = std::min(std::thread::hardware_concurrency(), kMaxSortThreads);
  if (n >= kBucketSortFrom && threads >= 2 &&
      BucketSuffixSort(s, SA.data() + 1, static_cast<int>(threads))) {
    return SA;
  }
  // The codes as ranks 1 .. K in code order, closed by the sentinel 0.
  std::vector<uint32_t> dense(CodeUnit<Code>::kValues, 0);
  for (const Code ch : s) dense[CodeUnit<Code>::Value(ch)] = 1;
  uint32_t K = 1;
  for (uint32_t& d : dense) {
    const uint32_t seen = d;
    d = K;
    K += seen;
  }
  // The ranks with their types in the low bit, in as few bytes as hold them.
  const auto sort = [&]<typename Typed>(Typed) {
    UninitHugeVector<Typed> T(n + 1);
    for (size_t i = 0; i < n; ++i) T[i] = static_cast<Typed>(dense[CodeUnit<Code>::Value(s[i])]);
    T[n] = 0;
    MarkTypes(T.data(), n + 1);
    InducedSort<Typed>(T.data(), SA.data(), n + 1, K);
  };
  if (K <= 128) {
    sort(uint8_t{});
  } else if (K <= 32768) {
    sort(uint16_t{});
  } else {
    sort(uint32_t{});
  }
  return SA;
}

}  // namespace

template <typename Code>
std::vector<uint32_t> SuffixArray(std::basic_string_view<Code> s) {
  const UninitHugeVector<uint32_t> SA = SortedSuffixes(s);
  // Without the sentinel's suffix, which comes first.
  return std::vector<uint32_t>(SA.begin() + 1, SA.end());
}

namespace {

template <typename Code>
size_t CommonPrefix(std::basic_string_view<Code> s, size_t a, size_t b) {
  size_t k = 0;
  while (b + k < s.size() && s[a + k] == s[b + k]) ++k;
  return k;
}

}  // namespace

template <typename Code>
int64_t LempelZivPhrases(std::basic_string_view<Code> s, const std::function<void()>& sorted) {
  const size_t n = s.size();
  if (n == 0) return 0;
  const UninitHugeVector<uint32_t> withEnd = SortedSuffixes<Code>(s);
  const uint32_t* sa = withEnd.data() + 1;
  if (sorted) sorted();
  // For each suffix, the nearest suffixes before and after it in suffix
  // order that start earlier in the text (none: kEmpty), by one stack pass
  // over the suffix array: a suffix's "after" is the one that pops it. The
  // two sit side by side, at near[2 p] and near[2 p + 1], so that each
  // suffix's are one line, written at random and read in text order.
  UninitHugeVector<uint32_t> near(2 * n);
  std::vector<uint32_t> stack;
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(near.data() + 2 * size_t{sa[k + kAhead]}, 1);
    const uint32_t p = sa[k];
    while (!stack.empty() && stack.back() > p) {
      near[2 * size_t{stack.back()} + 1] = p;
      stack.pop_back();
    }
    near[2 * size_t{p}] = stack.empty() ? kEmpty : stack.back();
    stack.push_back(p);
  }
  // Those never popped have none after.
  for (const uint32_t p : stack) near[2 * size_t{p} + 1] = kEmpty;
  int64_t phrases = 0;
  size_t l = 0;
  while (l < n) {
    ++phrases;
    size_t longest = 0;
    for (const uint32_t i : {near[2 * l], near[2 * l + 1]}) {
      if (i != kEmpty) longest = std::max(longest, CommonPrefix(s, i, l));
    }
    // A copy that reaches the end ends the parsing.
    if (l + longest >= n) break;
    l += longest + 1;
  }
  return phrases;
}

template <typename Code>
int64_t LempelZivPhrasesByScan(std::basic_string_view<Code> s) {
  const size_t n = s.size();
  if (n == 0) return 0;
  int64_t c = 1;
  size_t l = 1, i = 0, k = 1, kmax = 1;
  while (l < n) {
    if (s[i + k - 1] == s[l + k - 1]) {
      ++k;
      if (l + k > n) {
        ++c;
        break;
      }
    } else {
      if (k > kmax) kmax = k;
      ++i;
      if (i == l) {
        ++c;
        l += kmax;
        i = 0;
        k = 1;
        kmax = 1;
      } else {
        k = 1;
      }
    }
  }
  return c;
}

template std::vector<uint32_t> SuffixArray<char>(std::string_view);
template std::vector<uint32_t> SuffixArray<char16_t>(std::u16string_view);
template int64_t LempelZivPhrases<char>(std::string_view, const std::function<void()>&);
template int64_t LempelZivPhrases<char16_t>(std::u16string_view,
                                            const std::function<void()>&);
template int64_t LempelZivPhrasesByScan<char>(std::string_view);
template int64_t LempelZivPhrasesByScan<char16_t>(std::u16string_view);

}  // namespace mirvo
