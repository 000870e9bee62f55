#include "analysis/pattern_counts.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "analysis/class_counter.h"
#include "analysis/code_unit.h"
#include "analysis/exchange_order.h"
#include "analysis/pattern_list.h"
#include "analysis/pattern_stats.h"
#include "analysis/record_key.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

// A length of at least this many patterns (both parts') is merged in
// ranges on threads: below it starting them costs more than they save.
constexpr size_t kParallelMergeFrom = size_t{1} << 17;
// A segment of at least twice this many codes is counted in chunks of at
// least this many on threads.
constexpr size_t kChunkCodes = size_t{1} << 17;

// The threads for `work` items, each thread taking at least `each`.
int ThreadsFor(int threads, size_t work, size_t each) {
  const size_t most = static_cast<size_t>(threads > 0 ? threads : CoresUpTo(64));
  return static_cast<int>(std::clamp<size_t>(work / each, 1, most));
}

// The most lengths a stored object may have: more than any run counts.
constexpr uint64_t kMaxStoredLengths = 1 << 16;
// The most states: a series' state numbers are 16 bits.
constexpr uint64_t kMaxStoredStates = 1 << 16;
// The first bytes of a stored object, its layout's version last.
constexpr std::string_view kMagic = "MIRVOPC\x01";

std::invalid_argument Refused(const std::string& what) { return std::invalid_argument(what); }

// The positions 0 .. n - 1 ordered by (major, minor) ascending, equal keys
// in position order: a counting sort by major, then each run of one major
// (at most minorRange positions, mostly one) ordered by minor.
std::vector<uint32_t> OrderByKey(std::span<const uint32_t> major, size_t majorRange,
                                 std::span<const uint32_t> minor) {
  const size_t n = major.size();
  std::vector<uint32_t> order(n);
  std::vector<uint32_t> start(majorRange + 1, 0);
  for (const uint32_t v : major) ++start[v + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  for (size_t i = 0; i < n; ++i) order[start[major[i]]++] = static_cast<uint32_t>(i);
  // start[v] is now where run v ends.
  size_t from = 0;
  for (size_t v = 0; v < majorRange; ++v) {
    const size_t to = start[v];
    if (to - from > 32) {
      std::stable_sort(order.begin() + static_cast<long>(from), order.begin() + static_cast<long>(to),
                       [&minor](uint32_t x, uint32_t y) { return minor[x] < minor[y]; });
    } else {
      // A short run (a parent's children, at most K): by insertion, stable.
      for (size_t i = from + 1; i < to; ++i) {
        const uint32_t entry = order[i];
        size_t k = i;
        for (; k > from && minor[order[k - 1]] > minor[entry]; --k) order[k] = order[k - 1];
        order[k] = entry;
      }
    }
    from = to;
  }
  return order;
}

// The positions 0 .. n - 1 ordered by keys[i] ascending, equal keys in
// position order: a least-significant-digit radix sort, eleven bits a pass,
// passes over digits that all entries share skipped.
std::vector<uint32_t> OrderByNumber(std::span<const uint64_t> keys) {
  const size_t n = keys.size();
  std::vector<uint32_t> order(n), next(n);
  std::iota(order.begin(), order.end(), 0u);
  uint64_t any = 0, all = ~uint64_t{0};
  for (const uint64_t k : keys) {
    any |= k;
    all &= k;
  }
  const uint64_t varying = any & ~all;
  constexpr int kBits = 11;
  std::vector<uint32_t> count(size_t{1} << kBits);
  for (int shift = 0; shift < 64; shift += kBits) {
    if (((varying >> shift) & ((uint64_t{1} << kBits) - 1)) == 0) continue;
    std::fill(count.begin(), count.end(), 0);
    const auto digit = [&](uint32_t i) { return (keys[i] >> shift) & ((uint64_t{1} << kBits) - 1); };
    for (const uint32_t i : order) ++count[digit(i)];
    uint32_t at = 0;
    for (uint32_t& c : count) {
      const uint32_t here = c;
      c = at;
      at += here;
    }
    for (const uint32_t i : order) next[count[digit(i)]++] = i;
    std::swap(order, next);
  }
  return order;
}

uint64_t KeyOf(uint32_t major, uint32_t minor) { return (uint64_t{major} << 32) | minor; }

// Variable-length integers, seven bits a byte, low bits first.
void PutNumber(uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Number() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) throw Refused("stored pattern counts end too early");
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      v |= uint64_t{byte & 0x7fu} << shift;
      if ((byte & 0x80) == 0) return v;
    }
    throw Refused("stored pattern counts hold a number past 64 bits");
  }
  uint64_t NumberBelow(uint64_t bound, const char* what) {
    const uint64_t v = Number();
    if (v >= bound) throw Refused(std::string("stored pattern counts hold ") + what + " out of range");
    return v;
  }
  bool done() const { return at_ == bytes_.size(); }
  std::string_view Take(size_t n) {
    if (bytes_.size() - at_ < n) throw Refused("stored pattern counts end too early");
    const std::string_view part = bytes_.substr(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Orders the patterns `positions` of `length` by first window: as one
// number (part above offset) where both fit 64 bits, else by comparison.
void OrderByFirst(const PatternCounts::Length& length, std::vector<uint32_t>* positions,
                  std::vector<uint64_t>* keys) {
  uint64_t parts = 0, offsets = 0;
  for (const uint32_t i : *positions) {
    parts |= length.first[i].part;
    offsets |= length.first[i].offset;
  }
  const int offsetBits = offsets == 0 ? 0 : 64 - __builtin_clzll(offsets);
  const int partBits = parts == 0 ? 0 : 64 - __builtin_clzll(parts);
  if (offsetBits + partBits > 64) {
    std::sort(positions->begin(), positions->end(),
              [&length](uint32_t x, uint32_t y) { return length.first[x] < length.first[y]; });
    return;
  }
  keys->resize(positions->size());
  for (size_t k = 0; k < positions->size(); ++k) {
    const FirstWindow& f = length.first[(*positions)[k]];
    (*keys)[k] = offsetBits == 64 ? f.offset : (f.part << offsetBits) | f.offset;
  }
  const std::vector<uint32_t> order = OrderByNumber(*keys);
  std::vector<uint32_t> sorted(order.size());
  for (size_t k = 0; k < order.size(); ++k) sorted[k] = (*positions)[order[k]];
  *positions = std::move(sorted);
}

}  // namespace

PatternCounts::PatternCounts(int c) : c_(c), lengths_(static_cast<size_t>(std::max(c, 0))) {
  if (c < 1) throw Refused("pattern counts need c >= 1");
}

size_t PatternCounts::patterns() const {
  size_t n = 0;
  for (const Length& length : lengths_) n += length.size();
  return n;
}

template <typename Code>
PatternCounts PatternCounts::OfSegment(std::basic_string_view<Code> states, int K, int c,
                                       FirstWindow at, int64_t own, int threads) {
  PatternCounts out(c);
  out.K_ = K;
  const size_t n = states.size();
  if (n > static_cast<size_t>(INT32_MAX)) throw Refused("a segment longer than 2^31 - 1 codes");
  for (const Code s : states) {
    if (CodeUnit<Code>::Value(s) >= static_cast<size_t>(K)) throw Refused("a state number not below K");
  }
  const size_t limit = own < 0 ? n : std::min(n, static_cast<size_t>(own));
  if (n == 0 || limit == 0) return out;
  const int chunks = ThreadsFor(threads, limit, kChunkCodes);
  if (chunks > 1) {
    // Chunks that each own a share of the windows and run on by 2c - 1
    // codes, for their last windows and the doubled forms that start in
    // them: what one count of the whole finds, added up.
    const size_t share = (limit + static_cast<size_t>(chunks) - 1) / static_cast<size_t>(chunks);
    std::vector<PatternCounts> parts(static_cast<size_t>(chunks), PatternCounts(c));
    OnThreads(chunks, [&](int t) {
      const size_t start = static_cast<size_t>(t) * share;
      if (start >= limit) return;
      const size_t owned = std::min(share, limit - start);
      const size_t end = std::min(n, start + owned + 2 * static_cast<size_t>(c) - 1);
      parts[static_cast<size_t>(t)] =
          OfSegment<Code>(states.substr(start, end - start), K, c,
                          {at.part, at.offset + start}, static_cast<int64_t>(owned), 1);
    });
    return AddAll(std::move(parts), threads);
  }
  BasicPatternCounter<Code> counter(states);
  // The place of each class of the length before in its counts (-1: none
  // of its windows counted).
  std::vector<int32_t> position;
  std::vector<int64_t> counts;
  std::vector<uint32_t> major, minor, classOf;
  std::vector<uint8_t> doubledOf;
  for (int C = 1; C <= c && static_cast<size_t>(C) <= n; ++C) {
    const size_t windows = n - static_cast<size_t>(C) + 1;
    CountClasses(counter, C);
    const size_t classes = counter.classes();
    // The doubled forms that start in this part's windows: the pattern at
    // i is doubled where the one C codes on is the same.
    doubledOf.assign(classes, 0);
    for (size_t i = 0; i < std::min(limit, windows) && i + 2 * static_cast<size_t>(C) <= n; ++i) {
      const int32_t cls = counter.ClassAt(static_cast<int>(i));
      if (cls == counter.ClassAt(static_cast<int>(i) + C)) doubledOf[static_cast<size_t>(cls)] = 1;
    }
    counts.resize(classes);
    for (size_t r = 0; r < classes; ++r) counts[r] = counter.CountOf(static_cast<int32_t>(r));
    // The windows from `limit` on are not this part's: a chunk's run-on,
    // a few windows, taken off.
    for (size_t j = std::min(limit, windows); j < windows; ++j) {
      --counts[static_cast<size_t>(counter.ClassAt(static_cast<int>(j)))];
    }
    major.clear();
    minor.clear();
    classOf.clear();
    for (size_t r = 0; r < classes; ++r) {
      if (counts[r] == 0) continue;
      const auto o = static_cast<size_t>(counter.FirstOf(static_cast<int32_t>(r)));
      major.push_back(C == 1 ? 0
                             : static_cast<uint32_t>(position[static_cast<size_t>(
                                   counter.ParentOf(static_cast<int32_t>(r)))]));
      minor.push_back(static_cast<uint32_t>(CodeUnit<Code>::Value(states[o + static_cast<size_t>(C) - 1])));
      classOf.push_back(static_cast<uint32_t>(r));
    }
    const size_t range = C == 1 ? 1 : out.lengths_[static_cast<size_t>(C) - 2].size();
    const std::vector<uint32_t> order = OrderByKey(major, range, minor);
    Length& length = out.lengths_[static_cast<size_t>(C) - 1];
    const size_t kept = order.size();
    length.Resize(kept);
    position.assign(classes, -1);
    for (size_t k = 0; k < kept; ++k) {
      const uint32_t i = order[k];
      const uint32_t r = classOf[i];
      length.parent[k] = major[i];
      length.last[k] = minor[i];
      length.count[k] = counts[r];
      length.doubled[k] = doubledOf[r];
      length.first[k] = {at.part, at.offset + static_cast<uint64_t>(counter.FirstOf(static_cast<int32_t>(r)))};
      position[r] = static_cast<int32_t>(k);
    }
  }
  return out;
}

PatternCounts PatternCounts::Add(const PatternCounts& a, const PatternCounts& b,
                                 std::span<const uint32_t> bStates, int K, int threads) {
  if (a.c_ != b.c_) {
    throw Refused("counts of c = " + std::to_string(a.c_) + " and c = " + std::to_string(b.c_) +
                  " do not add");
  }
  if (bStates.size() < static_cast<size_t>(b.K_) || a.K_ > K) {
    throw Refused("the states of counts to add are not all numbered");
  }
  bool inOrder = true;
  std::vector<bool> taken(static_cast<size_t>(K), false);
  for (size_t s = 0; s < static_cast<size_t>(b.K_); ++s) {
    if (bStates[s] >= static_cast<uint32_t>(K)) throw Refused("a state number not below K");
    // Two states numbered alike would make two patterns one key.
    if (taken[bStates[s]]) throw Refused("two states of counts to add numbered alike");
    taken[bStates[s]] = true;
    if (s > 0 && bStates[s] <= bStates[s - 1]) inOrder = false;
  }
  PatternCounts out(a.c_);
  out.K_ = K;
  // Where each pattern of the length before went in the sum.
  std::vector<uint32_t> aAt, bAt, aNext, bNext, bMajor, bMinor, bOrder;
  std::vector<uint64_t> aKeys;
  size_t range = 1;
  for (size_t L = 0; L < out.lengths_.size(); ++L) {
    const Length& A = a.lengths_[L];
    const Length& B = b.lengths_[L];
    Length& O = out.lengths_[L];
    const size_t nA = A.size(), nB = B.size();
    const int T = ThreadsFor(threads, nA + nB, kParallelMergeFrom);
    bMajor.resize(nB);
    bMinor.resize(nB);
    aKeys.resize(nA);
    OnThreads(T, [&](int t) {
      for (size_t j = nB * static_cast<size_t>(t) / static_cast<size_t>(T);
           j < nB * static_cast<size_t>(t + 1) / static_cast<size_t>(T); ++j) {
        bMajor[j] = L == 0 ? 0 : bAt[B.parent[j]];
        bMinor[j] = bStates[B.last[j]];
      }
      for (size_t i = nA * static_cast<size_t>(t) / static_cast<size_t>(T);
           i < nA * static_cast<size_t>(t + 1) / static_cast<size_t>(T); ++i) {
        aKeys[i] = KeyOf(L == 0 ? 0 : aAt[A.parent[i]], A.last[i]);
      }
    });
    // b's keys stay ascending when its states keep their order.
    if (inOrder) {
      bOrder.resize(nB);
      std::iota(bOrder.begin(), bOrder.end(), 0u);
    } else {
      bOrder = OrderByKey(bMajor, range, bMinor);
    }
    const auto bKey = [&](size_t k) {
      const uint32_t j = bOrder[k];
      return KeyOf(bMajor[j], bMinor[j]);
    };
    // Ranges of keys, one a thread: split where the longer part splits
    // evenly, the other at the first key not below that one's, so that
    // equal keys fall in one range.
    std::vector<size_t> fromA(static_cast<size_t>(T) + 1), fromB(static_cast<size_t>(T) + 1);
    fromA[static_cast<size_t>(T)] = nA;
    fromB[static_cast<size_t>(T)] = nB;
    for (size_t t = 1; t < static_cast<size_t>(T); ++t) {
      if (nA >= nB) {
        fromA[t] = nA * t / static_cast<size_t>(T);
        const uint64_t key = aKeys[fromA[t]];
        size_t lo = fromB[t - 1], hi = nB;
        while (lo < hi) {
          const size_t mid = lo + (hi - lo) / 2;
          if (bKey(mid) < key) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        fromB[t] = lo;
      } else {
        fromB[t] = nB * t / static_cast<size_t>(T);
        const uint64_t key = bKey(fromB[t]);
        fromA[t] = static_cast<size_t>(
            std::lower_bound(aKeys.begin() + static_cast<long>(fromA[t - 1]), aKeys.end(), key) -
            aKeys.begin());
      }
    }
    aNext.resize(nA);
    bNext.resize(nB);
    // Each range merged twice: to find its size, then into its place.
    std::vector<size_t> placed(static_cast<size_t>(T) + 1, 0);
    std::atomic<bool> overflow{false};
    // A count starts at 0: placed[t] is another thread's to write then.
    const auto merge = [&](size_t t, bool write) {
      const size_t from = write ? placed[t] : 0;
      size_t i = fromA[t], k = fromB[t], at = from;
      const size_t endA = fromA[t + 1], endB = fromB[t + 1];
      while (i < endA || k < endB) {
        const uint64_t aKey = i < endA ? aKeys[i] : UINT64_MAX;
        const uint64_t bk = k < endB ? bKey(k) : UINT64_MAX;
        if (write) {
          const uint64_t key = std::min(aKey, bk);
          O.parent[at] = static_cast<uint32_t>(key >> 32);
          O.last[at] = static_cast<uint32_t>(key);
          if (aKey < bk) {
            O.count[at] = A.count[i];
            O.doubled[at] = A.doubled[i];
            O.first[at] = A.first[i];
            aNext[i] = static_cast<uint32_t>(at);
          } else if (bk < aKey) {
            const uint32_t j = bOrder[k];
            O.count[at] = B.count[j];
            O.doubled[at] = B.doubled[j];
            O.first[at] = B.first[j];
            bNext[j] = static_cast<uint32_t>(at);
          } else {
            const uint32_t j = bOrder[k];
            if (A.count[i] > INT64_MAX - B.count[j]) overflow = true;
            O.count[at] = A.count[i] + B.count[j];
            O.doubled[at] = A.doubled[i] | B.doubled[j];
            O.first[at] = std::min(A.first[i], B.first[j]);
            aNext[i] = static_cast<uint32_t>(at);
            bNext[j] = static_cast<uint32_t>(at);
          }
        }
        i += aKey <= bk ? 1 : 0;
        k += bk <= aKey ? 1 : 0;
        ++at;
      }
      return at - from;
    };
    OnThreads(T, [&](int t) { placed[static_cast<size_t>(t) + 1] = merge(static_cast<size_t>(t), false); });
    std::partial_sum(placed.begin(), placed.end(), placed.begin());
    O.Resize(placed[static_cast<size_t>(T)]);
    OnThreads(T, [&](int t) { merge(static_cast<size_t>(t), true); });
    if (overflow) throw Refused("a count past 2^63 - 1");
    std::swap(aAt, aNext);
    std::swap(bAt, bNext);
    range = O.size();
  }
  return out;
}

PatternCounts PatternCounts::AddAll(std::vector<PatternCounts> parts, int threads) {
  if (parts.empty()) throw Refused("no counts to add");
  int K = 0;
  for (const PatternCounts& part : parts) K = std::max(K, part.K_);
  std::vector<uint32_t> same(static_cast<size_t>(K));
  std::iota(same.begin(), same.end(), 0u);
  while (parts.size() > 1) {
    std::vector<PatternCounts> next;
    next.reserve((parts.size() + 1) / 2);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      next.push_back(Add(parts[i], parts[i + 1], same, K, threads));
    }
    if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  parts[0].K_ = K;
  return std::move(parts[0]);
}

std::string PatternCounts::Serialize() const {
  std::string out(kMagic);
  out.reserve(out.size() + 16 + 8 * patterns());
  PutNumber(static_cast<uint64_t>(c_), &out);
  PutNumber(static_cast<uint64_t>(K_), &out);
  for (const Length& length : lengths_) {
    PutNumber(length.size(), &out);
    uint32_t parent = 0, last = 0;
    for (size_t i = 0; i < length.size(); ++i) {
      // Keys ascend: the parent as a step from the one before, and the
      // state as a step from the one before under the same parent.
      const uint32_t step = length.parent[i] - parent;
      PutNumber(step, &out);
      PutNumber(i > 0 && step == 0 ? length.last[i] - last - 1 : length.last[i], &out);
      parent = length.parent[i];
      last = length.last[i];
      PutNumber((static_cast<uint64_t>(length.count[i]) << 1) | length.doubled[i], &out);
      PutNumber(length.first[i].part, &out);
      PutNumber(length.first[i].offset, &out);
    }
  }
  return out;
}

PatternCounts PatternCounts::Deserialize(std::string_view bytes) {
  Reader in(bytes);
  if (in.Take(kMagic.size()) != kMagic) throw Refused("these bytes are not stored pattern counts");
  const uint64_t c = in.Number();
  if (c < 1 || c > kMaxStoredLengths) throw Refused("stored pattern counts hold c out of range");
  PatternCounts out(static_cast<int>(c));
  out.K_ = static_cast<int>(in.NumberBelow(kMaxStoredStates + 1, "K"));
  size_t range = 1;
  for (Length& length : out.lengths_) {
    // Each pattern takes five bytes at least: no count past what is left.
    const uint64_t n = in.NumberBelow(bytes.size() / 5 + 1, "a length's patterns");
    length.Resize(n);
    uint64_t parent = 0, last = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t step = in.Number();
      const uint64_t state = in.Number();
      // Checked before adding, so that no sum wraps past a bound.
      if (step >= range || parent + step >= range || state >= static_cast<uint64_t>(out.K_)) {
        throw Refused("stored pattern counts hold a pattern out of range or out of order");
      }
      parent += step;
      last = i > 0 && step == 0 ? last + state + 1 : state;
      if (last >= static_cast<uint64_t>(out.K_)) {
        throw Refused("stored pattern counts hold a pattern out of range or out of order");
      }
      const uint64_t count = in.Number();
      if ((count >> 1) == 0 || (count >> 1) > static_cast<uint64_t>(INT64_MAX)) {
        throw Refused("stored pattern counts hold a count not positive");
      }
      length.parent[i] = static_cast<uint32_t>(parent);
      length.last[i] = static_cast<uint32_t>(last);
      length.count[i] = static_cast<int64_t>(count >> 1);
      length.doubled[i] = static_cast<uint8_t>(count & 1);
      length.first[i].part = in.Number();
      length.first[i].offset = in.Number();
    }
    range = n;
  }
  if (!in.done()) throw Refused("stored pattern counts run on past their end");
  return out;
}

std::vector<FinalStatsRecord> PatternCounts::Final(const Segments& segments, int threads) const {
  const int64_t codes = segments.codes();
  if (codes > INT32_MAX) throw Refused("more codes than a series may hold");
  const int N = static_cast<int>(codes);
  std::vector<FinalStatsRecord> finals;
  if (lengths_.empty() || segments.Windows(1) <= 0) return finals;
  const auto check = [&](const Length& length, int C) {
    int64_t windows = 0;
    for (const int64_t count : length.count) {
      if (count <= 0 || count > INT32_MAX) throw Refused("a count not positive or past 2^31 - 1");
      windows += count;
    }
    if (windows != segments.Windows(C)) {
      throw Refused("the counts of C = " + std::to_string(C) + " add up to " +
                    std::to_string(windows) + " windows, not " +
                    std::to_string(segments.Windows(C)));
    }
  };
  // C = 1: the states numbered by their first windows, as a series numbers
  // them by first appearance.
  const Length& one = lengths_[0];
  check(one, 1);
  const size_t K1 = one.size();
  std::vector<uint32_t> byFirst(K1);
  std::iota(byFirst.begin(), byFirst.end(), 0u);
  std::sort(byFirst.begin(), byFirst.end(),
            [&one](uint32_t x, uint32_t y) { return one.first[x] < one.first[y]; });
  std::vector<int32_t> numberOf(static_cast<size_t>(K_), -1);
  PatternList list;
  list.length = 1;
  list.records.resize(K1);
  std::u16string states(K1, u'\0');
  for (size_t k = 0; k < K1; ++k) {
    const uint32_t i = byFirst[k];
    numberOf[one.last[i]] = static_cast<int32_t>(k);
    states[k] = static_cast<char16_t>(k);
    PatternNode& node = list.records[k];
    node = PatternNode();
    node.offset = static_cast<int32_t>(k);
    node.count = static_cast<int32_t>(one.count[i]);
    node.rep = one.doubled[i] ? 'y' : '-';
  }
  SortList(&list);
  ProbTable probTable;
  CalcInitStats<char16_t>(&list, states, N, static_cast<int>(K1), &probTable, nullptr, &segments);
  finals.push_back(CalcFinalStats(list, N, static_cast<int>(segments.Windows(1))));

  // Past C = 1 only the patterns seen more than once need their states
  // (those seen once are counted, as a compact list leaves them out); a
  // pattern's prefix is seen at least as often, so their states come from
  // the prefixes' ones. One pass in turn gathers them for every length.
  struct Repeated {
    std::vector<uint32_t> patterns;  // positions in the length, ascending
    std::u16string states;           // C per pattern, in that order
    std::vector<int32_t> at;         // per position: where its states start, or -1
  };
  std::vector<Repeated> repeated(1);
  repeated[0].at.assign(K1, -1);
  for (size_t i = 0; i < K1; ++i) {
    if (one.count[i] < 2) continue;
    repeated[0].at[i] = static_cast<int32_t>(repeated[0].states.size());
    repeated[0].states.push_back(static_cast<char16_t>(numberOf[one.last[i]]));
  }
  size_t last = 1;
  for (size_t L = 1; L < lengths_.size(); ++L) {
    const int C = static_cast<int>(L) + 1;
    if (segments.Windows(C) <= 0) break;
    const Length& length = lengths_[L];
    check(length, C);
    const Repeated& before = repeated[L - 1];
    Repeated now;
    now.at.assign(length.size(), -1);
    for (size_t i = 0; i < length.size(); ++i) {
      if (numberOf[length.last[i]] < 0) throw Refused("a pattern holds a state never counted alone");
      if (length.count[i] < 2) continue;
      const int32_t from = before.at[length.parent[i]];
      if (from < 0) throw Refused("a pattern counted more often than its prefix");
      now.at[i] = static_cast<int32_t>(now.states.size());
      now.states.append(before.states, static_cast<size_t>(from), static_cast<size_t>(C) - 1);
      now.states.push_back(static_cast<char16_t>(numberOf[length.last[i]]));
      now.patterns.push_back(static_cast<uint32_t>(i));
    }
    if (now.patterns.size() * static_cast<size_t>(C) > kMaxMarkedValue) {
      throw Refused("too many patterns seen more than once at C = " + std::to_string(C));
    }
    repeated.push_back(std::move(now));
    last = L + 1;
  }
  // Each length's row from its records in list order, the lengths side by
  // side: each reads only its own records and the table of C = 1.
  finals.resize(last);
  const auto row = [&](size_t L) {
    const int C = static_cast<int>(L) + 1;
    const Length& length = lengths_[L];
    Repeated& rep = repeated[L];
    std::vector<uint64_t> sortKeys;
    // The records by first window: their states laid out in that order,
    // each record's key its place there.
    OrderByFirst(length, &rep.patterns, &sortKeys);
    const size_t n = rep.patterns.size();
    std::u16string laid(n * static_cast<size_t>(C), u'\0');
    for (size_t r = 0; r < n; ++r) {
      laid.replace(r * static_cast<size_t>(C), static_cast<size_t>(C), rep.states,
                   static_cast<size_t>(rep.at[rep.patterns[r]]), static_cast<size_t>(C));
    }
    // By descending count, first windows ascending within one.
    sortKeys.resize(n);
    for (size_t r = 0; r < n; ++r) {
      sortKeys[r] = static_cast<uint64_t>(INT32_MAX - length.count[rep.patterns[r]]);
    }
    const std::vector<uint32_t> rank = OrderByNumber(sortKeys);
    std::vector<RecordKey> byLevel(n), keys(n);
    std::vector<CompactList::Level> levels;
    for (size_t v = 0; v < n; ++v) {
      const uint32_t r = rank[v];
      const uint32_t i = rep.patterns[r];
      byLevel[v] = RecordKey::Of(static_cast<uint32_t>(r * static_cast<size_t>(C)), length.doubled[i] != 0);
      const auto count = static_cast<int32_t>(length.count[i]);
      if (levels.empty() || levels.back().count != count) levels.push_back({count, 0});
      levels.back().end = static_cast<uint32_t>(v + 1);
    }
    ExchangeOrderOfLevels<RecordKey>(byLevel, levels, keys.data());
    CompactList compact;
    compact.length = C;
    compact.omittedSingles = static_cast<int32_t>(length.size() - n);
    compact.keys = keys;
    compact.levels = levels;
    finals[L] = CalcCompactStats<char16_t>(compact, laid, N, probTable, nullptr, &segments);
  };
  std::atomic<size_t> next{1};
  const int T = ThreadsFor(threads, last - 1, 1);
  OnThreads(T, [&](int) {
    for (size_t L = next++; L < last; L = next++) row(L);
  });
  return finals;
}

template PatternCounts PatternCounts::OfSegment<char>(std::string_view, int, int, FirstWindow,
                                                      int64_t, int);
template PatternCounts PatternCounts::OfSegment<char16_t>(std::u16string_view, int, int,
                                                          FirstWindow, int64_t, int);

}  // namespace mirvo
