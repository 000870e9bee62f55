#include "analysis/pattern_counts.h"

#include <algorithm>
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

namespace mirvo {

namespace {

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
    if (to - from > 1) {
      std::stable_sort(order.begin() + static_cast<long>(from), order.begin() + static_cast<long>(to),
                       [&minor](uint32_t x, uint32_t y) { return minor[x] < minor[y]; });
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
                                       FirstWindow at, int64_t own) {
  PatternCounts out(c);
  out.K_ = K;
  const size_t n = states.size();
  if (n > static_cast<size_t>(INT32_MAX)) throw Refused("a segment longer than 2^31 - 1 codes");
  for (const Code s : states) {
    if (CodeUnit<Code>::Value(s) >= static_cast<size_t>(K)) throw Refused("a state number not below K");
  }
  const size_t limit = own < 0 ? n : std::min(n, static_cast<size_t>(own));
  if (n == 0 || limit == 0) return out;
  BasicPatternCounter<Code> counter(states);
  PatternList list;
  // The place of each class of the length before in its counts (-1: none
  // of its windows counted).
  std::vector<int32_t> position;
  std::vector<int64_t> counts;
  std::vector<uint32_t> major, minor, classOf;
  for (int C = 1; C <= c && static_cast<size_t>(C) <= n; ++C) {
    const size_t windows = n - static_cast<size_t>(C) + 1;
    CountPatterns(counter, C, &list, true);
    MarkRecurrences(counter, &list);
    const size_t classes = list.records.size();
    counts.resize(classes);
    for (size_t r = 0; r < classes; ++r) counts[r] = list.records[r].count;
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
      // Records are in class order (keepSingles): record r is class r.
      const auto o = static_cast<size_t>(list.records[r].offset);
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
    length.parent.resize(kept);
    length.last.resize(kept);
    length.count.resize(kept);
    length.doubled.resize(kept);
    length.first.resize(kept);
    position.assign(classes, -1);
    for (size_t k = 0; k < kept; ++k) {
      const uint32_t i = order[k];
      const uint32_t r = classOf[i];
      const PatternNode& node = list.records[r];
      length.parent[k] = major[i];
      length.last[k] = minor[i];
      length.count[k] = counts[r];
      length.doubled[k] = node.rep == 'y' ? 1 : 0;
      length.first[k] = {at.part, at.offset + static_cast<uint64_t>(node.offset)};
      position[r] = static_cast<int32_t>(k);
    }
  }
  return out;
}

PatternCounts PatternCounts::Add(const PatternCounts& a, const PatternCounts& b,
                                 std::span<const uint32_t> bStates, int K) {
  if (a.c_ != b.c_) {
    throw Refused("counts of c = " + std::to_string(a.c_) + " and c = " + std::to_string(b.c_) +
                  " do not add");
  }
  if (bStates.size() < static_cast<size_t>(b.K_) || a.K_ > K) {
    throw Refused("the states of counts to add are not all numbered");
  }
  bool inOrder = true;
  for (size_t s = 0; s < static_cast<size_t>(b.K_); ++s) {
    if (bStates[s] >= static_cast<uint32_t>(K)) throw Refused("a state number not below K");
    if (s > 0 && bStates[s] <= bStates[s - 1]) inOrder = false;
  }
  PatternCounts out(a.c_);
  out.K_ = K;
  // Where each pattern of the length before went in the sum.
  std::vector<uint32_t> aAt, bAt, aNext, bNext, bMajor, bMinor, bOrder;
  size_t range = 1;
  for (size_t L = 0; L < out.lengths_.size(); ++L) {
    const Length& A = a.lengths_[L];
    const Length& B = b.lengths_[L];
    Length& O = out.lengths_[L];
    const size_t nA = A.size(), nB = B.size();
    bMajor.resize(nB);
    bMinor.resize(nB);
    for (size_t j = 0; j < nB; ++j) {
      bMajor[j] = L == 0 ? 0 : bAt[B.parent[j]];
      bMinor[j] = bStates[B.last[j]];
    }
    // b's keys stay ascending when its states keep their order.
    if (inOrder) {
      bOrder.resize(nB);
      std::iota(bOrder.begin(), bOrder.end(), 0u);
    } else {
      bOrder = OrderByKey(bMajor, range, bMinor);
    }
    O.parent.reserve(nA + nB);
    O.last.reserve(nA + nB);
    O.count.reserve(nA + nB);
    O.doubled.reserve(nA + nB);
    O.first.reserve(nA + nB);
    aNext.resize(nA);
    bNext.resize(nB);
    size_t i = 0, k = 0;
    const auto push = [&O](uint32_t major, uint32_t minor, int64_t count, uint8_t doubled,
                           FirstWindow first) {
      O.parent.push_back(major);
      O.last.push_back(minor);
      O.count.push_back(count);
      O.doubled.push_back(doubled);
      O.first.push_back(first);
    };
    while (i < nA || k < nB) {
      const uint32_t aMajor = i < nA ? (L == 0 ? 0 : aAt[A.parent[i]]) : 0;
      const uint64_t aKey = i < nA ? KeyOf(aMajor, A.last[i]) : UINT64_MAX;
      const uint32_t j = k < nB ? bOrder[k] : 0;
      const uint64_t bKey = k < nB ? KeyOf(bMajor[j], bMinor[j]) : UINT64_MAX;
      const auto place = static_cast<uint32_t>(O.size());
      if (aKey < bKey) {
        push(aMajor, A.last[i], A.count[i], A.doubled[i], A.first[i]);
        aNext[i++] = place;
      } else if (bKey < aKey) {
        push(bMajor[j], bMinor[j], B.count[j], B.doubled[j], B.first[j]);
        bNext[j] = place;
        ++k;
      } else {
        push(aMajor, A.last[i], A.count[i] + B.count[j], A.doubled[i] | B.doubled[j],
             std::min(A.first[i], B.first[j]));
        aNext[i++] = place;
        bNext[j] = place;
        ++k;
      }
    }
    std::swap(aAt, aNext);
    std::swap(bAt, bNext);
    range = O.size();
  }
  return out;
}

PatternCounts PatternCounts::AddAll(std::vector<PatternCounts> parts) {
  if (parts.empty()) throw Refused("no counts to add");
  int K = 0;
  for (const PatternCounts& part : parts) K = std::max(K, part.K_);
  std::vector<uint32_t> same(static_cast<size_t>(K));
  std::iota(same.begin(), same.end(), 0u);
  while (parts.size() > 1) {
    std::vector<PatternCounts> next;
    next.reserve((parts.size() + 1) / 2);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      next.push_back(Add(parts[i], parts[i + 1], same, K));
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
    length.parent.resize(n);
    length.last.resize(n);
    length.count.resize(n);
    length.doubled.resize(n);
    length.first.resize(n);
    uint64_t parent = 0, last = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t step = in.Number();
      const uint64_t state = in.Number();
      parent += step;
      last = i > 0 && step == 0 ? last + state + 1 : state;
      if (parent >= range || last >= static_cast<uint64_t>(out.K_) || step >= range) {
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

std::vector<FinalStatsRecord> PatternCounts::Final(const Segments& segments) const {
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
  // the prefixes' ones.
  std::vector<int32_t> repeatedAt(K1, -1);
  std::u16string prefixStates;
  for (size_t i = 0; i < K1; ++i) {
    if (one.count[i] < 2) continue;
    repeatedAt[i] = static_cast<int32_t>(prefixStates.size());
    prefixStates.push_back(static_cast<char16_t>(numberOf[one.last[i]]));
  }
  std::vector<long double> logSums;
  std::vector<uint32_t> repeated;
  std::vector<uint64_t> sortKeys;
  std::vector<RecordKey> byLevel, keys;
  std::vector<CompactList::Level> levels;
  for (size_t L = 1; L < lengths_.size(); ++L) {
    const int C = static_cast<int>(L) + 1;
    if (segments.Windows(C) <= 0) break;
    const Length& length = lengths_[L];
    check(length, C);
    const size_t n = length.size();
    repeated.clear();
    std::u16string keyStates;
    std::vector<int32_t> at(n, -1);
    for (size_t i = 0; i < n; ++i) {
      if (numberOf[length.last[i]] < 0) throw Refused("a pattern holds a state never counted alone");
      if (length.count[i] < 2) continue;
      const int32_t from = repeatedAt[length.parent[i]];
      if (from < 0) throw Refused("a pattern counted more often than its prefix");
      at[i] = static_cast<int32_t>(keyStates.size());
      keyStates.append(prefixStates, static_cast<size_t>(from), static_cast<size_t>(C) - 1);
      keyStates.push_back(static_cast<char16_t>(numberOf[length.last[i]]));
      repeated.push_back(static_cast<uint32_t>(i));
    }
    // The records by first window: their states laid out in that order,
    // each record's key its place there.
    OrderByFirst(length, &repeated, &sortKeys);
    const size_t nRepeated = repeated.size();
    if (nRepeated * static_cast<size_t>(C) > kMaxMarkedValue) {
      throw Refused("too many patterns seen more than once at C = " + std::to_string(C));
    }
    std::u16string laid(nRepeated * static_cast<size_t>(C), u'\0');
    for (size_t r = 0; r < nRepeated; ++r) {
      laid.replace(r * static_cast<size_t>(C), static_cast<size_t>(C), keyStates,
                   static_cast<size_t>(at[repeated[r]]), static_cast<size_t>(C));
    }
    // By descending count, first windows ascending within one.
    sortKeys.resize(nRepeated);
    for (size_t r = 0; r < nRepeated; ++r) {
      sortKeys[r] = static_cast<uint64_t>(INT32_MAX - length.count[repeated[r]]);
    }
    const std::vector<uint32_t> rank = OrderByNumber(sortKeys);
    byLevel.resize(nRepeated);
    levels.clear();
    for (size_t v = 0; v < nRepeated; ++v) {
      const uint32_t r = rank[v];
      const uint32_t i = repeated[r];
      byLevel[v] = RecordKey::Of(static_cast<uint32_t>(r * static_cast<size_t>(C)), length.doubled[i] != 0);
      const auto count = static_cast<int32_t>(length.count[i]);
      if (levels.empty() || levels.back().count != count) levels.push_back({count, 0});
      levels.back().end = static_cast<uint32_t>(v + 1);
    }
    keys.resize(nRepeated);
    ExchangeOrderOfLevels<RecordKey>(byLevel, levels, keys.data());
    CompactList compact;
    compact.length = C;
    compact.omittedSingles = static_cast<int32_t>(n - nRepeated);
    compact.keys = keys;
    compact.levels = levels;
    finals.push_back(CalcCompactStats<char16_t>(compact, laid, N, probTable, &logSums, &segments));
    repeatedAt = std::move(at);
    prefixStates = std::move(keyStates);
  }
  return finals;
}

template PatternCounts PatternCounts::OfSegment<char>(std::string_view, int, int, FirstWindow,
                                                      int64_t);
template PatternCounts PatternCounts::OfSegment<char16_t>(std::u16string_view, int, int,
                                                          FirstWindow, int64_t);

}  // namespace mirvo
