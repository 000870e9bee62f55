#include "analysis/exchange_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

// The procedure itself, on (count, tag) pairs: for each a, for each later
// b, exchange when a's count is below b's.
void LiteralExchange(std::vector<std::pair<int, int>>* list) {
  auto& l = *list;
  for (size_t a = 0; a < l.size(); ++a) {
    for (size_t b = a + 1; b < l.size(); ++b) {
      if (l[a].first < l[b].first) std::swap(l[a], l[b]);
    }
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


// Long lists with many equal counts: the permutation of records (their
// offsets) must be exactly the exchange procedure's.
TEST(SortListTest, MatchesTheExchangeProcedureOnLongLists) {
  SplitMix64 rng(99);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + static_cast<int>(rng.Below(2000));
    const int top = 1 + static_cast<int>(rng.Below(8));
    PatternList list;
    std::vector<std::pair<int, int>> literal;  // (count, offset)
    for (int i = 0; i < n; ++i) {
      // Mostly ones, as in long patterns, with larger counts scattered; or,
      // in every other trial, counts around a mean, as in short patterns,
      // whose low counts are few among many higher ones.
      int count = rng.Below(3) == 0 ? 1 + static_cast<int>(rng.Below(static_cast<uint64_t>(top))) : 1;
      if (trial % 2 == 1) {
        count = 1;
        for (int draw = 0; draw < 6; ++draw) count += static_cast<int>(rng.Below(static_cast<uint64_t>(top) + 1));
      }
      PatternNode node;
      node.offset = i;
      node.count = count;
      list.records.push_back(node);
      literal.emplace_back(count, i);
    }
    LiteralExchange(&literal);
    SortList(&list);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(list.records[static_cast<size_t>(i)].offset, literal[static_cast<size_t>(i)].second)
          << "trial " << trial << " position " << i;
    }
  }
}

// The kernel on keys grouped by count, against the procedure, with lists
// shaped to reach each of its merge paths; the keys are record keys (first
// windows spaced apart, some marked), as the window counter hands them.
TEST(ExchangeOrderOfLevelsTest, EveryMergePathMatchesTheProcedure) {
  struct Case {
    const char* name;
    size_t MergePaths::*path;  // the path this list must take at least once
    std::vector<int> counts;   // in list order
  };
  std::vector<Case> cases = {
      // Each count's records all after the higher ones: nothing moves.
      {"descending runs", &MergePaths::inPlace, {5, 5, 4, 4, 4, 2, 1, 1}},
  };
  {
    // Many high records and a few low ones among them: runs of high ones.
    std::vector<int> counts(400, 3);
    for (size_t i = 7; i < counts.size(); i += 97) counts[i] = 1;
    cases.push_back({"few low among many high", &MergePaths::galloping, counts});
    // A few high records among many low ones: runs of low ones, on the
    // last level and (with ones after it) on one that is not.
    std::vector<int> lowRuns(500, 2);
    for (size_t i = 3; i < lowRuns.size(); i += 61) lowRuns[i] = 5;
    cases.push_back({"few high among many low, last level", &MergePaths::lowRuns, lowRuns});
    for (size_t i = 10; i < lowRuns.size(); i += 45) lowRuns[i] = 1;
    cases.push_back({"few high among many low, ones after", &MergePaths::lowRuns, lowRuns});
    // Two counts interleaved at random, as many of each: record by record.
    SplitMix64 rng(5);
    std::vector<int> mixed(300);
    for (int& c : mixed) c = 1 + static_cast<int>(rng.Below(2));
    cases.push_back({"two counts mixed", &MergePaths::branchless, mixed});
  }
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> literal;
    for (size_t i = 0; i < c.counts.size(); ++i) literal.emplace_back(c.counts[i], static_cast<int>(i));
    LiteralExchange(&literal);
    // Keys ascending in list order, and the levels by descending count.
    std::vector<RecordKey> byLevel;
    std::vector<CompactList::Level> levels;
    for (int count = 64; count > 0; --count) {
      for (size_t i = 0; i < c.counts.size(); ++i) {
        if (c.counts[i] == count) byLevel.push_back(RecordKey::Of(static_cast<uint32_t>(3 * i), i % 2 == 1));
      }
      if (!byLevel.empty() && (levels.empty() || levels.back().end < byLevel.size())) {
        levels.push_back({count, static_cast<uint32_t>(byLevel.size())});
      }
    }
    std::vector<RecordKey> out(byLevel.size());
    MergePaths paths;
    ExchangeOrderOfLevels<RecordKey>(byLevel, levels, out.data(), &paths);
    EXPECT_GT(paths.*c.path, 0u) << c.name << ": path not taken";
    // Written over its own input, the same order.
    std::vector<RecordKey> inPlace = byLevel;
    ExchangeOrderOfLevels<RecordKey>(inPlace, levels, inPlace.data());
    for (size_t k = 0; k < out.size(); ++k) {
      const uint32_t i = static_cast<uint32_t>(literal[k].second);
      ASSERT_EQ(out[k].first(), 3 * i) << c.name << " position " << k;
      ASSERT_EQ(out[k].doubled(), i % 2 == 1) << c.name << " position " << k;
      ASSERT_EQ(inPlace[k].first(), 3 * i) << c.name << " in place, position " << k;
      ASSERT_EQ(inPlace[k].doubled(), i % 2 == 1) << c.name << " in place, position " << k;
    }
  }
}

}  // namespace
}  // namespace mirvo
