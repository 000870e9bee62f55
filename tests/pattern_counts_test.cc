// Mergeable pattern counts against a plain count of the windows, and their
// final rows against the analysis of the segments themselves.
#include "analysis/pattern_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"

namespace mirvo {
namespace {

using Pattern = std::vector<uint32_t>;
struct Seen {
  int64_t count = 0;
  bool doubled = false;
  FirstWindow first{UINT64_MAX, UINT64_MAX};
};
using Oracle = std::vector<std::map<Pattern, Seen>>;

// Each length's windows of the segments, counted by a plain scan: the
// windows that start below own[s] in segment s, first windows at (part s,
// start), a pattern doubled where it and itself follow in any segment.
Oracle Plain(const std::vector<std::vector<uint32_t>>& segments, int c,
             const std::vector<int64_t>& own = {}) {
  Oracle out(static_cast<size_t>(c));
  for (size_t s = 0; s < segments.size(); ++s) {
    const std::vector<uint32_t>& x = segments[s];
    const size_t limit = own.empty() ? x.size() : static_cast<size_t>(own[s]);
    for (int C = 1; C <= c; ++C) {
      for (size_t i = 0; i < limit && i + static_cast<size_t>(C) <= x.size(); ++i) {
        Seen& seen = out[static_cast<size_t>(C) - 1][Pattern(x.begin() + static_cast<long>(i),
                                                             x.begin() + static_cast<long>(i) + C)];
        ++seen.count;
        seen.first = std::min(seen.first, FirstWindow{s, i});
      }
    }
  }
  for (int C = 1; C <= c; ++C) {
    for (auto& [p, seen] : out[static_cast<size_t>(C) - 1]) {
      Pattern twice = p;
      twice.insert(twice.end(), p.begin(), p.end());
      for (const std::vector<uint32_t>& x : segments) {
        if (std::search(x.begin(), x.end(), twice.begin(), twice.end()) != x.end()) seen.doubled = true;
      }
    }
  }
  return out;
}

// The counts as the oracle's maps, each pattern's states read back
// through its prefixes.
Oracle AsMaps(const PatternCounts& counts) {
  Oracle out(static_cast<size_t>(counts.c()));
  std::vector<Pattern> before;
  for (size_t L = 0; L < counts.lengths().size(); ++L) {
    const PatternCounts::Length& length = counts.lengths()[L];
    std::vector<Pattern> now;
    for (size_t i = 0; i < length.size(); ++i) {
      Pattern p = L == 0 ? Pattern() : before.at(length.parent[i]);
      p.push_back(length.last[i]);
      if (i > 0) {
        EXPECT_LT(now.back(), p) << "keys ascend at C = " << L + 1;
      }
      now.push_back(p);
      out[L][p] = Seen{length.count[i], length.doubled[i] != 0, length.first[i]};
    }
    before = std::move(now);
  }
  return out;
}

void ExpectSame(const Oracle& got, const Oracle& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t L = 0; L < got.size(); ++L) {
    ASSERT_EQ(got[L].size(), want[L].size()) << what << ", C = " << L + 1;
    for (const auto& [p, w] : want[L]) {
      const auto it = got[L].find(p);
      ASSERT_NE(it, got[L].end()) << what << ", C = " << L + 1;
      EXPECT_EQ(it->second.count, w.count) << what << ", C = " << L + 1;
      EXPECT_EQ(it->second.doubled, w.doubled) << what << ", C = " << L + 1;
      EXPECT_EQ(it->second.first, w.first) << what << ", C = " << L + 1;
    }
  }
}

std::vector<uint32_t> Series(size_t n, uint32_t K, uint32_t seed, double stay = 0) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = i > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < stay ? x[i - 1]
                                                                           : rng() % K;
  }
  return x;
}

template <typename Code>
PatternCounts Count(const std::vector<uint32_t>& x, uint32_t K, int c, FirstWindow at,
                    int64_t own = -1) {
  std::basic_string<Code> codes(x.begin(), x.end());
  return PatternCounts::OfSegment<Code>(codes, static_cast<int>(K), c, at, own);
}

PatternCounts CountAny(const std::vector<uint32_t>& x, uint32_t K, int c, FirstWindow at,
                       int64_t own = -1) {
  return K <= 256 ? Count<char>(x, K, c, at, own) : Count<char16_t>(x, K, c, at, own);
}

struct SeriesCase {
  const char* name;
  size_t n;
  uint32_t K;
  int c;
  double stay;  // the chance a code repeats the one before: long runs, doubled patterns
};
const SeriesCase kSeries[] = {
    {"two states", 300, 2, 9, 0},
    {"four states with runs", 500, 4, 7, 0.6},
    {"one state", 40, 1, 6, 0},
    {"shorter than c", 3, 3, 6, 0},
    {"past the letters (16-bit codes)", 400, 300, 4, 0.3},
    {"one code", 1, 2, 3, 0},
};

TEST(PatternCountsTest, OneSegmentIsItsPlainCount) {
  for (const SeriesCase& s : kSeries) {
    const std::vector<uint32_t> x = Series(s.n, s.K, 1, s.stay);
    const PatternCounts counts = CountAny(x, s.K, s.c, {0, 0});
    ExpectSame(AsMaps(counts), Plain({x}, s.c), s.name);
    // Both widths of code count alike.
    if (s.K <= 256) ExpectSame(AsMaps(Count<char16_t>(x, s.K, s.c, {0, 0})), Plain({x}, s.c), s.name);
  }
}

TEST(PatternCountsTest, ChunksAddUpToTheWhole) {
  for (const SeriesCase& s : kSeries) {
    const std::vector<uint32_t> x = Series(s.n, s.K, 2, s.stay);
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{64}}) {
      // Each chunk owns `chunk` codes and runs on by 2c - 1 (or to the end).
      std::vector<PatternCounts> parts;
      for (size_t start = 0, part = 0; start < x.size(); start += chunk, ++part) {
        const size_t end = std::min(x.size(), start + chunk + 2 * static_cast<size_t>(s.c) - 1);
        const std::vector<uint32_t> piece(x.begin() + static_cast<long>(start),
                                          x.begin() + static_cast<long>(end));
        parts.push_back(CountAny(piece, s.K, s.c, {0, start}, static_cast<int64_t>(chunk)));
      }
      if (parts.empty()) continue;
      const std::string what = std::string(s.name) + ", chunks of " + std::to_string(chunk);
      ExpectSame(AsMaps(PatternCounts::AddAll(std::move(parts))), Plain({x}, s.c), what);
    }
  }
}

TEST(PatternCountsTest, PartsNumberedApartAddByTheirStates) {
  // Three series whose states are numbered by first appearance each, the
  // sum's numbers being the first series' then the new ones of each after.
  const std::vector<std::vector<uint32_t>> global = {
      Series(200, 5, 3, 0.4), {4, 4, 2, 4, 2, 2, 4, 4, 4}, Series(150, 3, 4, 0.2)};
  const int c = 5;
  PatternCounts total(c);
  std::map<uint32_t, uint32_t> sumNumber;  // global state -> the sum's number
  for (size_t s = 0; s < global.size(); ++s) {
    std::map<uint32_t, uint32_t> own;
    std::vector<uint32_t> local, toSum;
    for (const uint32_t g : global[s]) {
      if (own.emplace(g, static_cast<uint32_t>(own.size())).second) {
        sumNumber.emplace(g, static_cast<uint32_t>(sumNumber.size()));
        toSum.push_back(sumNumber.at(g));
      }
      local.push_back(own.at(g));
    }
    const PatternCounts part =
        CountAny(local, static_cast<uint32_t>(own.size()), c, {s, 0});
    total = PatternCounts::Add(total, part, toSum, static_cast<int>(sumNumber.size()));
  }
  // The oracle on the series in the sum's numbers.
  std::vector<std::vector<uint32_t>> numbered = global;
  for (auto& x : numbered) {
    for (uint32_t& v : x) v = sumNumber.at(v);
  }
  ExpectSame(AsMaps(total), Plain(numbered, c), "three parts");
  // Adding is commutative.
  std::vector<uint32_t> same(sumNumber.size());
  std::iota(same.begin(), same.end(), 0u);
  const PatternCounts empty(c);
  ExpectSame(AsMaps(PatternCounts::Add(empty, total, same, total.K())), AsMaps(total), "0 + x");
}

TEST(PatternCountsTest, StoredBytesReadBackAndSpoiltOnesAreRefused) {
  const std::vector<uint32_t> x = Series(2000, 4, 5, 0.3);
  const PatternCounts counts = CountAny(x, 4, 8, {3, 100});
  const std::string bytes = counts.Serialize();
  ExpectSame(AsMaps(PatternCounts::Deserialize(bytes)), AsMaps(counts), "read back");
  // A few bytes a pattern, far from the two dozen of its fields in memory.
  EXPECT_LT(static_cast<double>(bytes.size()) / static_cast<double>(counts.patterns()), 8.0);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string badMagic = bytes;
  badMagic[0] = 'X';
  std::string trailing = bytes + '\0';
  const Case cases[] = {
      {"empty", ""},
      {"another layout", badMagic},
      {"cut short", bytes.substr(0, bytes.size() / 2)},
      {"cut by one byte", bytes.substr(0, bytes.size() - 1)},
      {"bytes after the end", trailing},
      {"a number of 11 bytes", std::string("MIRVOPC\x01", 8) + std::string(10, '\xff') + '\x01'},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(PatternCounts::Deserialize(c.bytes), std::invalid_argument) << c.name;
  }
  // A step of state that wraps past 2^64 back below K is refused, not read
  // as keys out of order: c = 1, K = 2, the patterns (0, 1) and (0, 1 +
  // (2^64 - 2) + 1 = 0).
  std::string wrapped("MIRVOPC\x01", 8);
  wrapped += "\x01\x02\x02";                 // c, K, two patterns
  wrapped += std::string("\x00\x01\x02\x00\x00", 5);  // step 0, state 1, count 1, (0, 0)
  wrapped += '\x00';                          // step 0
  wrapped += std::string(9, '\xfe').substr(0, 1) + std::string(8, '\xff') + '\x01';  // 2^64 - 2
  wrapped += std::string("\x02\x00\x01", 3);
  EXPECT_THROW(PatternCounts::Deserialize(wrapped), std::invalid_argument);
  // Two states of the other side numbered alike are refused.
  EXPECT_THROW(PatternCounts::Add(counts, counts, std::vector<uint32_t>{0, 0, 1, 2}, 4),
               std::invalid_argument);
  // Every byte changed in turn is refused or reads back as counts that
  // are themselves in order (never out of bounds).
  for (size_t i = 8; i < std::min<size_t>(bytes.size(), 400); ++i) {
    std::string spoilt = bytes;
    spoilt[i] = static_cast<char>(spoilt[i] ^ 0x5a);
    try {
      (void)AsMaps(PatternCounts::Deserialize(spoilt));
    } catch (const std::invalid_argument&) {
    }
  }
}

// The final rows of the segments themselves, as the analysis of their
// joined codes computes them.
std::vector<FinalStatsRecord> Analysed(const std::vector<std::vector<uint32_t>>& segments, int K,
                                       int c) {
  std::u16string codes;
  std::vector<int64_t> n;
  // Numbered by first appearance over the segments, as a series is.
  std::map<uint32_t, char16_t> number;
  for (const auto& x : segments) {
    for (const uint32_t v : x) {
      number.emplace(v, static_cast<char16_t>(number.size()));
      codes.push_back(number.at(v));
    }
    n.push_back(static_cast<int64_t>(x.size()));
  }
  const Segments seg(n);
  (void)K;
  return AnalyseSeries<char16_t>(codes, static_cast<int>(number.size()), c, nullptr, nullptr,
                                 INT32_MAX, &seg);
}

TEST(PatternCountsTest, FinalRowsAreTheSegmentsOwnBitForBit) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> segments;
    uint32_t K;
    int c;
  };
  const Case cases[] = {
      {"four short segments", {{0, 1, 2, 0, 1, 1, 0, 2, 0}, {2, 2, 0, 1}, {1}, {0, 1, 0, 1, 0, 1, 2, 2, 0}}, 3, 4},
      {"two long ones with runs", {Series(3000, 4, 6, 0.5), Series(2500, 4, 7, 0.1)}, 4, 8},
      {"one series past 2700 codes", {Series(4000, 3, 8, 0.3)}, 3, 6},
      {"states first seen in a later segment", {{0, 0, 1, 0}, {2, 3, 2, 0, 3, 2}}, 4, 3},
  };
  for (const Case& t : cases) {
    // Counted in two halves of segments, the later half first.
    std::vector<PatternCounts> parts;
    std::vector<int64_t> lengths;
    for (size_t s = 0; s < t.segments.size(); ++s) {
      parts.push_back(CountAny(t.segments[s], t.K, t.c, {s, 0}));
      lengths.push_back(static_cast<int64_t>(t.segments[s].size()));
    }
    std::vector<PatternCounts> reversed(parts.rbegin(), parts.rend());
    const PatternCounts counts = PatternCounts::AddAll(std::move(reversed));
    const std::vector<FinalStatsRecord> got = counts.Final(Segments(lengths));
    const std::vector<FinalStatsRecord> want = Analysed(t.segments, static_cast<int>(t.K), t.c);
    ASSERT_EQ(got.size(), want.size()) << t.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].C, want[i].C) << t.name << " " << i;
      EXPECT_EQ(got[i].trM, want[i].trM) << t.name << " " << i;
      EXPECT_EQ(got[i].df, want[i].df) << t.name << " " << i;
      EXPECT_EQ(got[i].nStar, want[i].nStar) << t.name << " " << i;
      EXPECT_EQ(got[i].chi2, want[i].chi2) << t.name << " " << i;
      EXPECT_EQ(got[i].Hs, want[i].Hs) << t.name << " " << i;
      EXPECT_EQ(got[i].Ht, want[i].Ht) << t.name << " " << i;
      EXPECT_EQ(got[i].phi2, want[i].phi2) << t.name << " " << i;
    }
  }
}

TEST(PatternCountsTest, CountsThatDoNotFitTheSegmentsAreRefused) {
  const PatternCounts counts = CountAny({0, 1, 0, 1, 1, 1, 0}, 2, 3, {0, 0});
  EXPECT_NO_THROW(counts.Final(Segments({7})));
  struct Case {
    const char* name;
    std::vector<int64_t> segments;
  };
  const Case cases[] = {
      {"more codes than counted", {8}},
      {"fewer", {6}},
      {"split where no window was", {3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(counts.Final(Segments(c.segments)), std::invalid_argument) << c.name;
  }
  // A chunk's counts taken for a segment of its own codes: windows that run
  // on past them do not fit.
  const PatternCounts cut = CountAny({0, 1, 0, 1}, 2, 3, {0, 0}, 3);
  EXPECT_THROW(cut.Final(Segments({3})), std::invalid_argument);
  // Counts of different lengths do not add.
  EXPECT_THROW(PatternCounts::Add(PatternCounts(2), PatternCounts(3), {}, 1), std::invalid_argument);
}

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

bool SameCounts(const PatternCounts& a, const PatternCounts& b) {
  if (a.c() != b.c() || a.lengths().size() != b.lengths().size()) return false;
  for (size_t L = 0; L < a.lengths().size(); ++L) {
    const PatternCounts::Length& x = a.lengths()[L];
    const PatternCounts::Length& y = b.lengths()[L];
    if (!std::equal(x.parent.begin(), x.parent.end(), y.parent.begin(), y.parent.end()) ||
        !std::equal(x.last.begin(), x.last.end(), y.last.begin(), y.last.end()) ||
        !std::equal(x.count.begin(), x.count.end(), y.count.begin(), y.count.end()) ||
        !std::equal(x.doubled.begin(), x.doubled.end(), y.doubled.begin(), y.doubled.end()) ||
        !std::equal(x.first.begin(), x.first.end(), y.first.begin(), y.first.end())) {
      return false;
    }
  }
  return true;
}

TEST(PatternCountsTest, LongSegmentsOnThreadsAreCountedAsOnOne) {
  // Long enough to be counted in chunks and merged in ranges of keys; the
  // one-thread count is the one the plain count checks above.
  const std::vector<uint32_t> x = Series(700000, 4, 11, 0.2);
  const std::string codes(x.begin(), x.end());
  const PatternCounts one = PatternCounts::OfSegment<char>(codes, 4, 9, {2, 5}, -1, 1);
  for (const int threads : {2, 5, 0}) {
    const PatternCounts many = PatternCounts::OfSegment<char>(codes, 4, 9, {2, 5}, -1, threads);
    EXPECT_TRUE(SameCounts(one, many)) << threads << " threads";
    // And a chunk's windows alone, as one thread counts them.
    EXPECT_TRUE(SameCounts(PatternCounts::OfSegment<char>(codes, 4, 9, {0, 0}, 400001, 1),
                           PatternCounts::OfSegment<char>(codes, 4, 9, {0, 0}, 400001, threads)))
        << threads << " threads, a chunk";
  }
  // Two halves added on threads, and their rows, as on one.
  const PatternCounts a = PatternCounts::OfSegment<char>(codes.substr(0, 350017), 4, 9, {0, 0}, 350000, 1);
  const PatternCounts b = PatternCounts::OfSegment<char>(codes.substr(350000), 4, 9, {1, 0}, -1, 1);
  const std::vector<uint32_t> same = {0, 1, 2, 3};
  const PatternCounts sum1 = PatternCounts::Add(a, b, same, 4, 1);
  const PatternCounts sum4 = PatternCounts::Add(a, b, same, 4, 4);
  EXPECT_TRUE(SameCounts(sum1, sum4));
  const std::vector<FinalStatsRecord> rows1 = sum1.Final(Segments({700000}), 1);
  const std::vector<FinalStatsRecord> rows4 = sum4.Final(Segments({700000}), 4);
  ASSERT_EQ(rows1.size(), 9u);
  ASSERT_EQ(rows4.size(), 9u);
  for (size_t i = 0; i < rows1.size(); ++i) {
    EXPECT_EQ(rows1[i].Hs, rows4[i].Hs) << i;
    EXPECT_EQ(rows1[i].chi2, rows4[i].chi2) << i;
    EXPECT_EQ(rows1[i].df, rows4[i].df) << i;
  }
}

}  // namespace
}  // namespace mirvo
