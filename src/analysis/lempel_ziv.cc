#include "analysis/lempel_ziv.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "analysis/bucket_suffix_sort.h"
#include "analysis/code_unit.h"
#include "analysis/lms_sort.h"
#include "base/huge_pages.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

constexpr uint32_t kEmpty = kEmptySlot;
// How many slots ahead the inducing scans fetch the value they will read:
// the reads are at random.
constexpr size_t kAhead = 32;
// The neighbours of the suffixes are found and used in kNearParts parts
// of the text, one after the other: a pass more over the suffix array (on
// threads, a few hundredths of a second at 10^7 codes) for 4 bytes per
// code less at the parsing's peak, where it may meet the rest of the run's
// memory. Taken from kNearPartsFrom codes on, where each part holds whole
// words of the parsing's marks, so that short series take the same way.
constexpr size_t kNearParts = 2;
constexpr size_t kNearPartsFrom = 256;
// The slots of one 64-byte cache line.
constexpr size_t kLineSlots = 64 / sizeof(uint32_t);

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

// A level of the suffix sort of at least this many values, with threads
// to be had, sorts its LMS substrings on them (lms_sort.h) instead of by
// the two inducing scans, which go one slot after the other: at 10^7
// codes a third of the sort's time.
constexpr size_t kLmsSortFrom = size_t{1} << 18;

// SA-IS (Nong, Zhang and Chan 2009, "Linear suffix array construction by
// almost pure induced-sorting", DCC 2009, 193-202): the suffix array of
// T[0 .. n), marked by MarkTypes, whose values lie in [0, K) and whose
// last, the sentinel, is the only 0. Sorts the LMS substrings by inducing,
// names them, sorts the named string (recursively where names repeat) and
// induces the whole order from it. SA must have n slots; at most n / 2 of
// its slots hold the reduced problem during the recursion.
// T is read at random throughout: its value and type are one read, and the
// top level keeps it in as few bytes as they need. With `threads` of 2 or
// more, a long level sorts its LMS substrings on them; the array is the
// same.
template <typename Typed>
void InducedSort(const Typed* T, uint32_t* SA, size_t n, size_t K, int threads) {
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
  // The LMS positions in the order of their substrings at the start of SA,
  // and their names, equal substrings one name, at SA[n1 + position / 2]
  // (two LMS positions are at least two apart).
  size_t n1 = 0;
  uint32_t names = 0;
  if (threads < 2 || n < kLmsSortFrom || !NameLmsSubstrings(T, n, 2 * K, SA, &n1, &names, threads)) {
    // The LMS suffixes at the ends of their buckets, then the order of
    // their substrings by inducing.
    std::fill(SA, SA + n, kEmpty);
    buckets(true);
    for (size_t i = 1; i < n; ++i) {
      if (lms(i)) SA[--bucket[T[i] >> 1]] = static_cast<uint32_t>(i);
    }
    induce();
    n1 = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(T + SA[i + kAhead]);
      if (lms(SA[i])) SA[n1++] = SA[i];
    }
    // The names, in that order; values and types compare at once.
    std::fill(SA + n1, SA + n, kEmpty);
    names = 0;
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
    InducedSort<uint32_t>(s1, sa1, n1, names, threads);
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

// A series of at least this many codes is parsed on several threads: its
// suffixes sorted first by buckets (bucket_suffix_sort.h), its neighbours
// and phrases found by slices. Below it, starting the threads costs more
// than one thread's work (a few ms), and many short series analysed at
// once do not multiply their threads.
constexpr size_t kThreadsFrom = size_t{1} << 18;
// The parsing uses at most this many threads: its passes scale to about
// as many cores as this machine has (15: a bucket sort of 10^7 codes over
// 52 letters in 0.063 s on 8, 0.045 s on 12, 0.039 s on 15).
constexpr unsigned kMaxParsingThreads = 16;
// Beside the counting, the bucket sort uses at most this many: the rest of
// the machine, its memory bandwidth above all, stays for the counting.
constexpr unsigned kMaxBesideThreads = 8;

// How many threads the parsing of n codes uses, at most `most`.
int ParsingThreads(size_t n, unsigned most = kMaxParsingThreads) {
  return n < kThreadsFrom ? 1 : CoresUpTo(most);
}

// The suffix array of s closed by the sentinel: n + 1 entries, the first
// the empty suffix n. In huge pages, which its random reads and writes
// cross with fewer page-table walks, and not zeroed first. `wait`, if
// given, is called once before the array is made. A text the bucket sort
// will sort, as its probe tells before the wait, is sorted after it: in a
// few hundredths of a second, so that its array is not held beside the
// caller's work, whose memory it would add to. One it would give up is
// sorted by SA-IS (ten times as long) before the wait.
template <typename Code>
UninitHugeVector<uint32_t> SortedSuffixes(std::basic_string_view<Code> s,
                                          const std::function<void()>& wait) {
  const size_t n = s.size();
  const int threads = ParsingThreads(n);
  bool waited = !wait;
  if (threads >= 2 && (waited || ProbeBucketSort(s, ParsingThreads(n, kMaxBesideThreads)))) {
    if (!waited) wait();
    waited = true;
    UninitHugeVector<uint32_t> SA(n + 1);
    SA[0] = static_cast<uint32_t>(n);
    // A text whose long repeats the probe missed, or whose budget of ties
    // ran out by a hair, goes to SA-IS below.
    if (BucketSuffixSort(s, SA.data() + 1, threads)) return SA;
  }
  UninitHugeVector<uint32_t> SA(n + 1);
  SA[0] = static_cast<uint32_t>(n);
  // The codes as ranks 1 .. K - 1 in code order, closed by the sentinel 0.
  std::vector<uint32_t> dense;
  const uint32_t K = RankCodes(s, &dense);
  // Beside the caller's work, as many threads as the bucket sort has there.
  const int sortThreads = waited ? threads : ParsingThreads(n, kMaxBesideThreads);
  // The ranks with their types in the low bit, in as few bytes as hold them.
  const auto sort = [&]<typename Typed>(Typed) {
    UninitHugeVector<Typed> T(n + 1);
    for (size_t i = 0; i < n; ++i) T[i] = static_cast<Typed>(dense[CodeUnit<Code>::Value(s[i])]);
    T[n] = 0;
    MarkTypes(T.data(), n + 1);
    InducedSort<Typed>(T.data(), SA.data(), n + 1, K, sortThreads);
  };
  if (K <= 128) {
    sort(uint8_t{});
  } else if (K <= 32768) {
    sort(uint16_t{});
  } else {
    sort(uint32_t{});
  }
  if (!waited) wait();
  return SA;
}

}  // namespace

template <typename Code>
std::vector<uint32_t> SuffixArray(std::basic_string_view<Code> s) {
  const UninitHugeVector<uint32_t> SA = SortedSuffixes(s, nullptr);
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

// For each suffix p in [from, to), the nearest suffixes before and after
// it in suffix order that start earlier in the text (none: kEmpty), into
// near[2 (p - from)] and near[2 (p - from) + 1], side by side so that each
// suffix's are one line, written at random and read in text order. By a
// stack pass over the whole suffix array: a suffix's "after" is the one
// that pops it; those outside [from, to) are written to slots past the
// range's (kLineSlots for each thread), which costs less than the branch
// that would skip them. On several threads, each a block of the array:
// its own stack finds every
// neighbour but those in other blocks, which are only the "before" of the
// block's prefix minima and the "after" of what its stack holds at the
// end; one short pass over those joins the blocks (the all-nearest-
// smaller-values problem, solved by blocks as in Berkman, Schieber and
// Vishkin 1993, J. Algorithms 14:344).
void FindNeighbours(const uint32_t* sa, size_t n, int threads, size_t from, size_t to,
                    uint32_t* near) {
  // The slots of p's neighbours, or those of the rest for thread t: a line
  // of their own, since one line written by every thread would pass from
  // core to core at each store.
  const auto slotOf = [&](uint32_t p, size_t t) {
    return p - from < to - from ? 2 * (p - from) : 2 * (to - from) + kLineSlots * t;
  };
  std::vector<std::vector<uint32_t>> minima(static_cast<size_t>(threads));
  std::vector<std::vector<uint32_t>> stacks(static_cast<size_t>(threads));
  OnThreads(threads, [&](int t) {
    const auto slot = [&](uint32_t p) { return slotOf(p, static_cast<size_t>(t)); };
    const size_t lo = n * static_cast<size_t>(t) / static_cast<size_t>(threads);
    const size_t hi = n * static_cast<size_t>(t + 1) / static_cast<size_t>(threads);
    // Local, and moved out at the end: the vectors of neighbouring
    // threads share cache lines, which every push would pass between cores.
    std::vector<uint32_t> stack;
    std::vector<uint32_t> firsts;
    for (size_t k = lo; k < hi; ++k) {
      if (k + kAhead < hi) __builtin_prefetch(near + slot(sa[k + kAhead]), 1);
      const uint32_t p = sa[k];
      while (!stack.empty() && stack.back() > p) {
        near[slot(stack.back()) + 1] = p;
        stack.pop_back();
      }
      if (stack.empty()) {
        firsts.push_back(p);
      } else {
        near[slot(p)] = stack.back();
      }
      stack.push_back(p);
    }
    stacks[static_cast<size_t>(t)] = std::move(stack);
    minima[static_cast<size_t>(t)] = std::move(firsts);
  });
  // The stack of all blocks so far: a block's prefix minima pop from it,
  // then what its own stack kept goes on top.
  const auto slot = [&](uint32_t p) { return slotOf(p, 0); };
  std::vector<uint32_t> open;
  for (size_t t = 0; t < minima.size(); ++t) {
    for (const uint32_t p : minima[t]) {
      while (!open.empty() && open.back() > p) {
        near[slot(open.back()) + 1] = p;
        open.pop_back();
      }
      near[slot(p)] = open.empty() ? kEmpty : open.back();
    }
    open.insert(open.end(), stacks[t].begin(), stacks[t].end());
  }
  // Those never popped have none after.
  for (const uint32_t p : open) near[slot(p) + 1] = kEmpty;
}

// The set bits of `bits` in [from, to).
size_t CountBits(const std::vector<uint64_t>& bits, size_t from, size_t to) {
  size_t count = 0;
  for (size_t i = from; i < to;) {
    const size_t word = i / 64;
    const size_t end = std::min(to, (word + 1) * 64);
    uint64_t w = bits[word] >> (i % 64);
    if (end - i < 64) w &= (uint64_t{1} << (end - i)) - 1;
    count += static_cast<size_t>(std::popcount(w));
    i = end;
  }
  return count;
}

// Where the parsing stands: its next phrase start, the phrases before it,
// and whether a copy to the end has ended it.
struct Parsing {
  size_t next = 0;
  int64_t phrases = 0;
  bool ended = false;
};

// Goes on with the parsing over the phrases that start in [from, to)
// (from a multiple of 64), given their positions' two neighbours at
// near[2 (p - from)]. On several threads: each parses its slice of the
// range as if a phrase began at the slice's start, marking its phrase
// starts; then one pass follows the true parsing from slice to slice, each
// time only until it meets a start the slice's parsing marked, from where
// the two agree (the parsing from a position does not depend on what came
// before it) and the marks are counted. Parsings meet within a few phrases
// on all but contrived series; where they do not, the pass parses the
// slice itself, as one thread would.
template <typename Code>
void ParseRange(std::basic_string_view<Code> s, const uint32_t* near, int threads, size_t from,
                size_t to, Parsing* parsing) {
  const size_t n = s.size();
  if (parsing->ended) return;
  // The longest previous factor at l.
  const auto longest = [&](size_t l) {
    const uint32_t a = near[2 * (l - from)];
    const uint32_t b = near[2 * (l - from) + 1];
    // Both candidates' codes fetched at once, not one miss after the other.
    if (a != kEmpty) __builtin_prefetch(s.data() + a);
    if (b != kEmpty) __builtin_prefetch(s.data() + b);
    size_t m = a != kEmpty ? CommonPrefix(s, a, l) : 0;
    if (b != kEmpty) m = std::max(m, CommonPrefix(s, b, l));
    return m;
  };
  // The slices end on whole words of the marks, so that no two threads
  // write one word.
  const auto edge = [&](int t) {
    if (t == threads) return to;
    return from + (((to - from) * static_cast<size_t>(t) / static_cast<size_t>(threads)) & ~size_t{63});
  };
  std::vector<uint64_t> starts((to - from + 63) / 64, 0);
  const auto marked = [&](size_t l) { return (starts[(l - from) / 64] >> ((l - from) % 64) & 1) != 0; };
  // Where each slice's parsing went past its slice, and whether it reached
  // the end of the series there.
  std::vector<size_t> after(static_cast<size_t>(threads));
  std::vector<char> ended(static_cast<size_t>(threads), 0);
  OnThreads(threads, [&](int t) {
    const size_t hi = edge(t + 1);
    size_t l = std::max(edge(t), parsing->next);
    while (l < hi) {
      starts[(l - from) / 64] |= uint64_t{1} << ((l - from) % 64);
      const size_t m = longest(l);
      // A copy that reaches the end ends the parsing.
      if (l + m >= n) {
        ended[static_cast<size_t>(t)] = 1;
        break;
      }
      l += m + 1;
    }
    after[static_cast<size_t>(t)] = l;
  });
  size_t& l = parsing->next;
  for (int t = 0; t < threads; ++t) {
    const size_t hi = edge(t + 1);
    while (l < hi && !marked(l)) {
      ++parsing->phrases;
      const size_t m = longest(l);
      if (l + m >= n) {
        parsing->ended = true;
        return;
      }
      l += m + 1;
    }
    if (l >= hi) continue;
    parsing->phrases += static_cast<int64_t>(CountBits(starts, l - from, hi - from));
    if (ended[static_cast<size_t>(t)] != 0) {
      parsing->ended = true;
      return;
    }
    l = after[static_cast<size_t>(t)];
  }
}

}  // namespace

template <typename Code>
int64_t LempelZivPhrases(std::basic_string_view<Code> s, const std::function<void()>& wait,
                         int threads) {
  const size_t n = s.size();
  if (n == 0) return 0;
  if (threads <= 0) threads = ParsingThreads(n);
  const UninitHugeVector<uint32_t> withEnd = SortedSuffixes<Code>(s, wait);
  // The text in parts, each a search for its positions' neighbours and the
  // parsing of the phrases that start there, so that the neighbours take
  // 8 / parts bytes per code beside the suffix array's 4 (parts a multiple
  // of 64 codes long).
  const size_t parts = n >= kNearPartsFrom ? kNearParts : 1;
  const size_t part = ((n + parts - 1) / parts + 63) & ~size_t{63};
  UninitHugeVector<uint32_t> near(2 * std::min(part, n) + kLineSlots * static_cast<size_t>(threads));
  Parsing parsing;
  for (size_t from = 0; from < n && !parsing.ended; from += part) {
    const size_t to = std::min(n, from + part);
    FindNeighbours(withEnd.data() + 1, n, threads, from, to, near.data());
    ParseRange(s, near.data(), threads, from, to, &parsing);
  }
  return parsing.phrases;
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
template int64_t LempelZivPhrases<char>(std::string_view, const std::function<void()>&, int);
template int64_t LempelZivPhrases<char16_t>(std::u16string_view,
                                            const std::function<void()>&, int);
template int64_t LempelZivPhrasesByScan<char>(std::string_view);
template int64_t LempelZivPhrasesByScan<char16_t>(std::u16string_view);

}  // namespace mirvo
