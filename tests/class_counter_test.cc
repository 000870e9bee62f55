/*
 * Checks pattern counting, sorting and recurrence marking, first on short sequences with results
 * written out, then against the literal procedures of the reference header on random ones. Each
 * counter is taken through the lengths from 1 upward and writes into one list, which the random
 * test then marks and sorts. Records turns that list into pairs of text and count, so a comparison
 * covers the order of the records as well as their counts.
 */
#include "analysis/class_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/exchange_order.h"
#include "base/random.h"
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
  for (int length = 1; length <= C; ++length) CountPatterns(counter, length, &list);
  return list;
}

TEST(CountPatternsTest, CountsInFirstOccurrenceOrder) {
  struct Case {
    const char* codes;
    int C;
    std::vector<RefPattern> expected;
  };
  // Windows overlap: ABAABBAB at C = 2 is read as AB, BA, AA, AB, BB, BA, AB. AABABC keeps AA with
  // 1 ahead of AB with 2, so the order does not come from the counts.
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

// The counting, ordering and recurrence marks against the literal
// procedures on many small random sequences, over every length.
TEST(ClassCounterTest, MatchesLiteralProceduresOnRandomSequences) {
  SplitMix64 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(rng.Below(60));
    const int k = 1 + static_cast<int>(rng.Below(4));
    std::string codes;
    // Some trials repeat a short block so that long patterns recur.
    const int period = trial % 3 == 0 ? 1 + static_cast<int>(rng.Below(6)) : n;
    for (int i = 0; i < n; ++i) {
      codes.push_back(i < period ? static_cast<char>('a' + rng.Below(static_cast<uint64_t>(k)))
                                 : codes[static_cast<size_t>(i - period)]);
    }
    PatternCounter counter(codes);
    PatternList list;
    // Beyond n / 2 a doubled pattern no longer fits in the sequence. n is at least 2, so at least
    // one length is counted.
    for (int C = 1; C <= n / 2; ++C) {
      // From the second length on, the list arrives here marked and sorted from the length before,
      // and the count must still come out in first-occurrence order.
      CountPatterns(counter, C, &list);
      std::vector<RefPattern> expected = testing::LiteralCount(codes, C);
      ASSERT_EQ(Records(list, codes), expected) << codes << " C=" << C;

      const int marked = MarkRecurrences(counter, &list);
      SortList(&list);
      testing::LiteralSort(&expected);
      ASSERT_EQ(Records(list, codes), expected) << codes << " C=" << C;

      int literalMarked = 0;
      for (const PatternNode& node : list.records) {
        const std::string text(list.Text(node, codes));
        // A pattern recurs when two copies of it stand back to back somewhere in the sequence.
        const bool recurs = testing::PatternInString(text + text, codes);
        literalMarked += recurs ? 1 : 0;
        ASSERT_EQ(node.rep, recurs ? 'y' : '-') << codes << " pattern " << text;
      }
      ASSERT_EQ(marked, literalMarked) << codes << " C=" << C;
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
  // ABBA at C = 1 gives 1 because BB occurs and AA does not.
  const Case cases[] = {{"ABAB", 2, 1}, {"ABBA", 2, 0}, {"ABBA", 1, 1}, {"ABAB", 1, 0}};
  for (const Case& c : cases) {
    PatternCounter counter(c.codes);
    PatternList list = CountUpTo(counter, c.C);
    EXPECT_EQ(MarkRecurrences(counter, &list), c.trM) << c.codes << " C=" << c.C;
  }
}

}  // namespace
}  // namespace mirvo
