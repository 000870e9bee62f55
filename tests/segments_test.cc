// A series of several segments against a plain count of each segment's
// windows, summed: no window bridges two segments.
#include "analysis/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "analysis/series_analysis.h"

namespace mirvo {
namespace {

TEST(SegmentsTest, WindowsJointsAndOffsets) {
  // "AB" + "CDE" + "F": joined "AB.CDE.F", joints at 2 and 6.
  const Segments s({2, 0, 3, 1});
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.codes(), 6);
  EXPECT_EQ(s.Windows(1), 6);
  EXPECT_EQ(s.Windows(2), 3);
  EXPECT_EQ(s.Windows(3), 1);
  EXPECT_EQ(s.Windows(4), 0);
  EXPECT_EQ(s.Join<char>("ABCDEF"), std::string("AB\0CDE\0F", 8));
  struct Case {
    int64_t offset;
    int C;
    bool bridges;
  };
  for (const Case& c : std::vector<Case>{{0, 2, false}, {1, 2, true}, {2, 1, true}, {3, 3, false},
                                         {4, 3, true}, {7, 1, false}, {5, 2, true}}) {
    EXPECT_EQ(s.Bridges(c.offset, c.C), c.bridges) << c.offset << " " << c.C;
  }
  EXPECT_EQ(s.Unjoined(0), 0);
  EXPECT_EQ(s.Unjoined(3), 2);
  EXPECT_EQ(s.Unjoined(7), 5);
}

struct Pattern {
  std::string text;
  int64_t count = 0;
  int64_t first = 0;  // in the segments one after the other
  bool doubled = false;
};

struct Expected {
  std::vector<Pattern> list;  // in the order of the exchange procedure
  int64_t W = 0;
  int trM = 0;
  int df = 0;
  long double chi2 = 0;
  long double Hs = 0;
  long double h = 0;  // bits
};

// The definitions as written, each segment counted on its own and the
// counts summed: the probabilities of the codes from the summed length-1
// counts, E = W times their product, the patterns seen once pooled into one
// cell, the order that of "for each a, for each later b: exchange when
// a.count < b.count" over the first-occurrence order.
Expected Oracle(const std::vector<std::string>& segments, int C) {
  std::map<char, long double> prob;
  long double N = 0;
  for (const std::string& s : segments) {
    for (const char ch : s) prob[ch] += 1, N += 1;
  }
  for (auto& [ch, n] : prob) n /= N;
  Expected e;
  std::map<std::string, size_t> at;
  std::map<std::string, int64_t> prefix;
  int64_t base = 0;
  for (const std::string& s : segments) {
    for (size_t i = 0; i + static_cast<size_t>(C) <= s.size(); ++i) {
      const std::string w = s.substr(i, static_cast<size_t>(C));
      auto [it, fresh] = at.emplace(w, e.list.size());
      if (fresh) e.list.push_back({w, 0, base + static_cast<int64_t>(i), false});
      ++e.list[it->second].count;
      ++prefix[w.substr(0, w.size() - 1)];
      ++e.W;
    }
    for (Pattern& p : e.list) {
      if (s.find(p.text + p.text) != std::string::npos) p.doubled = true;
    }
    base += static_cast<int64_t>(s.size());
  }
  for (size_t a = 0; a < e.list.size(); ++a) {
    for (size_t b = a + 1; b < e.list.size(); ++b) {
      if (e.list[a].count < e.list[b].count) std::swap(e.list[a], e.list[b]);
    }
  }
  const long double W = static_cast<long double>(e.W);
  long double sumE = 0;
  int64_t singles = 0, repeated = 0;
  for (const Pattern& p : e.list) {
    const long double O = static_cast<long double>(p.count);
    e.Hs -= O / W * std::log(O / W);
    e.h -= O / W * std::log2(O / static_cast<long double>(prefix[p.text.substr(0, p.text.size() - 1)]));
    e.trM += p.doubled ? 1 : 0;
    if (C == 1) {
      e.chi2 += 2 * O * std::log(O / (N / static_cast<long double>(prob.size())));
    } else if (p.count > 1) {
      long double E = W;
      for (const char ch : p.text) E *= prob[ch];
      sumE += E;
      e.chi2 += 2 * O * std::log(O / E);
      ++repeated;
    } else {
      ++singles;
    }
  }
  if (C == 1) {
    e.df = static_cast<int>(e.list.size()) - 1;
  } else {
    const long double g = static_cast<long double>(singles);
    if (singles > 0) e.chi2 += 2 * g * std::log(g / (W - sumE));
    e.df = static_cast<int>(singles > 0 ? repeated : repeated - 1);
  }
  return e;
}

std::string Random(uint64_t seed, size_t n, std::string_view alphabet) {
  SplitMix64 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng.Next() % alphabet.size()];
  return s;
}

struct SegmentCase {
  const char* name;
  std::vector<std::string> segments;
  int c;
};

std::vector<SegmentCase> SegmentCases() {
  std::vector<SegmentCase> cases = {
      // "AB" recurs across every joint: the bridging "BA" must not.
      {"same segment repeated", {"AB", "AB", "AB", "AB", "AB"}, 2},
      {"a segment shorter than c", {"ABCAB", "C", "ABCABCA", "BB"}, 4},
      {"doubled only within a segment", {"ABAB", "AB", "BA", "ABBA"}, 3},
  };
  std::vector<std::string> nights;
  for (uint64_t k = 0; k < 40; ++k) nights.push_back(Random(k, 20 + (k * 37) % 90, "WNRS"));
  cases.push_back({"forty random nights", nights, 6});
  cases.push_back({"long segments, 52 letters",
                   {Random(91, 3000, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                    Random(92, 2500, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")},
                   3});
  return cases;
}

void ExpectClose(long double want, double got, const std::string& what) {
  const long double scale = std::max<long double>(std::fabs(want), 1e-12L);
  EXPECT_LE(std::fabs(static_cast<long double>(got) - want) / scale, 1e-10L)
      << what << ": " << static_cast<double>(want) << " wanted, " << got << " given";
}

// Runs the analysis of the segments as letters or as state numbers and
// checks every length against the oracle.
template <typename Code>
void CheckAgainstOracle(const SegmentCase& test, bool extended) {
  std::basic_string<Code> codes;
  std::string letters;
  std::vector<int64_t> lengths;
  for (const std::string& s : test.segments) {
    letters += s;
    for (const char ch : s) codes.push_back(static_cast<Code>(ch));
    lengths.push_back(static_cast<int64_t>(s.size()));
  }
  std::map<char, int> states;
  for (const char ch : letters) states[ch] = 0;
  const Segments segments(lengths);
  std::vector<ExtendedStatsRecord> rows;
  std::vector<Expected> lists;
  std::vector<std::vector<Pattern>> got;
  const std::vector<FinalStatsRecord> finals = AnalyseSeries<Code>(
      codes, static_cast<int>(states.size()), test.c,
      [&](const PatternList& list, const FinalStatsRecord&) {
        std::vector<Pattern> records;
        for (const PatternNode& node : list.records) {
          records.push_back({letters.substr(static_cast<size_t>(node.offset),
                                            static_cast<size_t>(list.length)),
                             node.count, node.offset, node.rep == 'y'});
        }
        got.push_back(records);
      },
      extended ? &rows : nullptr, INT32_MAX, &segments);
  ASSERT_EQ(finals.size(), static_cast<size_t>(test.c));
  for (int C = 1; C <= test.c; ++C) {
    const std::string what = std::string(test.name) + ", C = " + std::to_string(C);
    const Expected e = Oracle(test.segments, C);
    const FinalStatsRecord& r = finals[static_cast<size_t>(C - 1)];
    const std::vector<Pattern>& list = got[static_cast<size_t>(C - 1)];
    ASSERT_EQ(list.size(), e.list.size()) << what;
    for (size_t k = 0; k < list.size(); ++k) {
      EXPECT_EQ(list[k].text, e.list[k].text) << what << ", record " << k;
      EXPECT_EQ(list[k].count, e.list[k].count) << what << ", record " << k;
      EXPECT_EQ(list[k].first, e.list[k].first) << what << ", record " << k;
      EXPECT_EQ(list[k].doubled, e.list[k].doubled) << what << ", record " << k;
    }
    EXPECT_EQ(r.nStar, e.W) << what;
    EXPECT_EQ(r.trM, e.trM) << what;
    EXPECT_EQ(r.df, e.df) << what;
    EXPECT_TRUE(r.wide) << what;
    ExpectClose(e.Hs, r.Hs, what + ", Hs");
    ExpectClose(e.chi2, r.chi2, what + ", chi2");
    if (extended) ExpectClose(e.h, rows[static_cast<size_t>(C - 1)].h, what + ", h");
  }
}

TEST(SegmentedAnalysisTest, EqualsTheSummedCountsOfEachSegment) {
  for (const SegmentCase& test : SegmentCases()) {
    SCOPED_TRACE(test.name);
    CheckAgainstOracle<char>(test, /*extended=*/false);
    CheckAgainstOracle<char>(test, /*extended=*/true);
    CheckAgainstOracle<char16_t>(test, /*extended=*/false);
  }
}

TEST(SegmentedAnalysisTest, FirstLengthSeenOnceIgnoresBridgingPatterns) {
  // Each segment "ABC" once more: "CA" bridges every joint and recurs, the
  // patterns of length 3 recur too; no pattern of length 4 fits at all.
  const Segments s({3, 3, 3});
  EXPECT_EQ(FirstLengthSeenOnce<char>("ABCABCABC", 10, &s), 4);
  // Joined, "ABCABCABC" would recur up to length 6.
  EXPECT_EQ(FirstLengthSeenOnce<char>("ABCABCABC", 10), 7);
}

}  // namespace
}  // namespace mirvo
