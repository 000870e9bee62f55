#include "analysis/pattern_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"

namespace mirvo {
namespace {

using testing::RefPattern;

std::vector<RefPattern> Records(const PatternList& list, std::string_view codes) {
  std::vector<RefPattern> out;
  for (const PatternNode& node : list.records) {
    out.push_back(RefPattern{std::string(list.Text(node, codes)), node.count});
  }
  return out;
}

// Counts lengths 1 .. C and returns the list of length C, unsorted.
PatternList CountUpTo(PatternCounter& counter, int C) {
  PatternList list;
  while (counter.length() < C) CountPatterns(counter, &list);
  return list;
}

TEST(CountPatternsTest, CountsInFirstOccurrenceOrder) {
  struct Case {
    const char* codes;
    int C;
    std::vector<RefPattern> expected;
  };
  const Case cases[] = {
      {"ABAB", 1, {{"A", 2}, {"B", 2}}},
      {"ABAB", 2, {{"AB", 2}, {"BA", 1}}},
      {"AAAA", 1, {{"A", 4}}},
      {"AAAA", 2, {{"AA", 3}}},
      {"ABAABBAB", 2, {{"AB", 3}, {"BA", 2}, {"AA", 1}, {"BB", 1}}},
      {"AABABC", 2, {{"AA", 1}, {"AB", 2}, {"BA", 1}, {"BC", 1}}},
      {"aAbB", 1, {{"a", 1}, {"A", 1}, {"b", 1}, {"B", 1}}},
      {"zZzZ", 3, {{"zZz", 1}, {"ZzZ", 1}}},
  };
  for (const Case& c : cases) {
    PatternCounter counter(c.codes);
    const PatternList list = CountUpTo(counter, c.C);
    EXPECT_EQ(Records(list, c.codes), c.expected) << c.codes << " C=" << c.C;
    EXPECT_EQ(list.length, c.C) << c.codes;
  }
}

// Sorts a list with the given counts (texts P0, P1, ... in that order).
std::vector<std::string> SortedTexts(const std::vector<int>& counts) {
  std::string codes;
  PatternList list;
  list.length = 1;
  for (size_t i = 0; i < counts.size(); ++i) {
    codes.push_back(static_cast<char>('A' + i));
    PatternNode node;
    node.offset = static_cast<int32_t>(i);
    node.count = counts[i];
    list.records.push_back(node);
  }
  SortList(&list);
  std::vector<std::string> texts;
  for (const PatternNode& node : list.records) texts.emplace_back(list.Text(node, codes));
  return texts;
}

// A deterministic generator for the comparisons below.
uint64_t NextRandom(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  return *state >> 33;
}

TEST(SortListTest, FollowsTheExchangeOrderOfEqualCounts) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // X 1, Y 1, Z 2 become Z 2, Y 1, X 1.
      {"XYZ", {1, 1, 2}, {"C", "B", "A"}},
      {"all equal keep order", {3, 3, 3}, {"A", "B", "C"}},
      {"already ordered", {2, 1}, {"A", "B"}},
      {"two exchanged", {1, 2}, {"B", "A"}},
      {"empty", {}, {}},
      {"single", {5}, {"A"}},
      // a=0: 1<2 swap (B,A,..), B2<3 swap (C at 0, B at 2): C A B D;
      // a=1: A1<B2 swap: C B A D; a=2: A1 < D1? no.
      {"rising chain", {1, 2, 3, 1}, {"C", "B", "A", "D"}},
      // a=0: A2 vs B1 no, vs C2 no, vs D3 swap: D B C A; a=1: B1<C2 swap:
      // D C B A; a=2: B1 < A2 swap: D C A B.
      {"late maximum", {2, 1, 2, 3}, {"D", "C", "A", "B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortedTexts(c.counts), c.expected) << c.name;
  }
}


// The fast counting, ordering and recurrence marks against the literal
// procedures on many small random sequences, over every length.
TEST(PatternTableTest, MatchesLiteralProceduresOnRandomSequences) {
  uint64_t state = 12345;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(NextRandom(&state) % 60);
    const int k = 1 + static_cast<int>(NextRandom(&state) % 4);
    std::string codes;
    // Some trials repeat a short block so that long patterns recur.
    const int period = trial % 3 == 0 ? 1 + static_cast<int>(NextRandom(&state) % 6) : n;
    for (int i = 0; i < n; ++i) {
      codes.push_back(i < period ? static_cast<char>('a' + NextRandom(&state) % k)
                                 : codes[static_cast<size_t>(i - period)]);
    }
    PatternCounter counter(codes);
    PatternList list;
    for (int C = 1; C <= n / 2; ++C) {
      CountPatterns(counter, &list);
      std::vector<RefPattern> expected = testing::LiteralCount(codes, C);
      ASSERT_EQ(Records(list, codes), expected) << codes << " C=" << C;

      const int marked = MarkRecurrences(counter, &list);
      SortList(&list);
      testing::LiteralSort(&expected);
      ASSERT_EQ(Records(list, codes), expected) << codes << " C=" << C;

      int literalMarked = 0;
      for (const PatternNode& node : list.records) {
        const std::string text(list.Text(node, codes));
        const bool recurs = testing::PatternInString(text + text, codes);
        literalMarked += recurs ? 1 : 0;
        ASSERT_EQ(node.rep, recurs ? 'y' : '-') << codes << " pattern " << text;
      }
      ASSERT_EQ(marked, literalMarked) << codes << " C=" << C;
    }
  }
}

// Long lists with many equal counts: the permutation of records (their
// offsets) must be exactly the exchange procedure's.
TEST(SortListTest, MatchesTheExchangeProcedureOnLongLists) {
  uint64_t state = 99;
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + static_cast<int>(NextRandom(&state) % 2000);
    const int top = 1 + static_cast<int>(NextRandom(&state) % 8);
    PatternList list;
    std::vector<std::pair<int, int>> literal;  // (count, offset)
    for (int i = 0; i < n; ++i) {
      // Mostly ones, as in long patterns, with larger counts scattered; or,
      // in every other trial, counts around a mean, as in short patterns,
      // whose low counts are few among many higher ones.
      int count = NextRandom(&state) % 3 == 0 ? 1 + static_cast<int>(NextRandom(&state) % top) : 1;
      if (trial % 2 == 1) {
        count = 1;
        for (int draw = 0; draw < 6; ++draw) count += static_cast<int>(NextRandom(&state) % (top + 1));
      }
      PatternNode node;
      node.offset = i;
      node.count = count;
      list.records.push_back(node);
      literal.emplace_back(count, i);
    }
    for (size_t a = 0; a < literal.size(); ++a) {
      for (size_t b = a + 1; b < literal.size(); ++b) {
        if (literal[a].first < literal[b].first) std::swap(literal[a], literal[b]);
      }
    }
    SortList(&list);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(list.records[static_cast<size_t>(i)].offset, literal[static_cast<size_t>(i)].second)
          << "trial " << trial << " position " << i;
    }
  }
}

TEST(MarkRecurrencesTest, DoubledPatternAtHalfTheLength) {
  // At C = N/2 the doubled pattern can only be the whole sequence.
  struct Case {
    const char* codes;
    int C;
    int trM;
  };
  const Case cases[] = {{"ABAB", 2, 1}, {"ABBA", 2, 0}, {"ABBA", 1, 1}, {"ABAB", 1, 0}};
  for (const Case& c : cases) {
    PatternCounter counter(c.codes);
    PatternList list = CountUpTo(counter, c.C);
    EXPECT_EQ(MarkRecurrences(counter, &list), c.trM) << c.codes << " C=" << c.C;
  }
}

}  // namespace
}  // namespace mirvo
