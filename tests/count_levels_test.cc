// The levels of count_levels against a std::map from count to patterns, and its sums of n ln n
// against a long double sum taken pattern by pattern.
#include "analysis/count_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "analysis/pattern_list.h"
#include "base/random.h"
#include "analysis/record_key.h"

namespace mirvo {
namespace {

using Levels = std::vector<std::pair<int64_t, int64_t>>;  // (count, patterns)

Levels PairsOf(const std::vector<CountLevel>& levels) {
  Levels pairs;
  for (const CountLevel& level : levels) pairs.emplace_back(level.count, level.patterns);
  return pairs;
}

// How many patterns have each count, by descending count.
Levels MapLevels(const std::vector<int32_t>& counts) {
  std::map<int64_t, int64_t, std::greater<>> patterns;
  for (const int32_t count : counts) ++patterns[count];
  return Levels(patterns.begin(), patterns.end());
}

std::vector<int32_t> Descending(std::vector<int32_t> counts) {
  std::sort(counts.begin(), counts.end(), std::greater<>());
  return counts;
}

// The list of those counts in list order; its patterns seen once in `records` or left out.
PatternList ListOf(const std::vector<int32_t>& counts, bool omitSingles) {
  PatternList list;
  list.length = 1;
  int32_t offset = 0;
  for (const int32_t count : Descending(counts)) {
    if (omitSingles && count == 1) {
      ++list.omittedSingles;
      continue;
    }
    PatternNode node;
    node.offset = offset++;
    node.count = count;
    list.records.push_back(node);
  }
  return list;
}

// A compact list of those counts: records of the counts above 1, by descending count, and
// the patterns seen once counted only.
struct CompactOf {
  explicit CompactOf(const std::vector<int32_t>& counts) {
    std::map<int32_t, uint32_t, std::greater<>> patterns;
    for (const int32_t count : counts) {
      if (count == 1) {
        ++list.omittedSingles;
      } else {
        ++patterns[count];
      }
    }
    uint32_t end = 0;
    for (const auto& [count, n] : patterns) {
      for (uint32_t i = 0; i < n; ++i) keys.push_back(RecordKey::Of(end + i, false));
      end += n;
      levels.push_back({count, end});
    }
    list.length = 1;
    list.keys = keys;
    list.levels = levels;
  }
  std::vector<RecordKey> keys;
  std::vector<CompactList::Level> levels;
  CompactList list;
};

// A long double sum halved and halved again, good to a few units of 2^-64 of a sum of positive
// terms however many there are.
long double PairwiseSum(const std::vector<long double>& terms, size_t begin, size_t end) {
  if (end - begin <= 2) {
    long double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += terms[i];
    return sum;
  }
  const size_t mid = begin + (end - begin) / 2;
  return PairwiseSum(terms, begin, mid) + PairwiseSum(terms, mid, end);
}

// Sum of n ln n over the patterns, one term each.
long double CountLogOracle(const std::vector<int32_t>& counts) {
  std::vector<long double> terms;
  for (const int32_t count : counts) {
    const long double n = count;
    terms.push_back(n * std::log(n));
  }
  return PairwiseSum(terms, 0, terms.size());
}

std::vector<int32_t> Repeated(size_t n, int32_t count) { return std::vector<int32_t>(n, count); }

template <typename Draw>
std::vector<int32_t> Drawn(size_t n, SplitMix64* rng, Draw draw) {
  std::vector<int32_t> counts(n);
  for (int32_t& count : counts) count = draw(rng);
  return counts;
}

std::vector<int32_t> Joined(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<int32_t> counts;  // one per pattern, in no order
};

std::vector<Case> CountCases() {
  SplitMix64 rng(5858);
  std::vector<int32_t> distinct;
  for (int32_t count = 2; count < 50002; ++count) distinct.push_back(count);
  for (size_t i = distinct.size(); i > 1; --i) std::swap(distinct[i - 1], distinct[rng.Below(i)]);
  return {
      {"empty", {}},
      {"one single", {1}},
      {"all ones", Repeated(1000, 1)},
      {"one big count", {2147483647}},
      {"one big count among ones", {1, 1, 2147483647, 1}},
      {"one pattern of each of two counts", {3, 9}},
      {"ties, shuffled", {2, 5, 5, 1, 2, 5, 1}},
      {"many ties", Joined(Joined(Repeated(100000, 7), Repeated(3, 2)), Repeated(50000, 1))},
      {"random, few levels",
       Drawn(5000, &rng, [](SplitMix64* r) { return static_cast<int32_t>(1 + r->Below(4)); })},
      {"random, long tail",
       Drawn(20000, &rng,
             [](SplitMix64* r) { return static_cast<int32_t>(1 + r->Below(1 + r->Below(1000))); })},
      {"every count once from 2, shuffled", distinct},
  };
}

TEST(LevelsOfTest, GivesThePatternsOfEachCountByDescendingCount) {
  for (const Case& c : CountCases()) {
    const Levels expected = MapLevels(c.counts);
    EXPECT_EQ(PairsOf(LevelsOf(ListOf(c.counts, false))), expected) << c.name << ": list";
    EXPECT_EQ(PairsOf(LevelsOf(ListOf(c.counts, true))), expected)
        << c.name << ": list without its singles";
    const CompactOf compact(c.counts);
    EXPECT_EQ(PairsOf(LevelsOf(compact.list)), expected) << c.name << ": compact list";
    EXPECT_EQ(PairsOf(LevelsOfRuns(Descending(c.counts), [](int32_t n) { return n; })), expected)
        << c.name << ": runs of the list's counts";
  }
}

TEST(LevelsOfRunsTest, MakesEachRunOfEqualCountsALevelInOrder) {
  struct Item {
    int count;
    char tag;
  };
  struct RunCase {
    const char* name;
    std::vector<Item> items;
    Levels expected;
  };
  const RunCase cases[] = {
      {"empty", {}, {}},
      {"one", {{4, 'a'}}, {{4, 1}}},
      {"one run", {{2, 'a'}, {2, 'b'}, {2, 'c'}}, {{2, 3}}},
      // A count that comes back after another is a level of its own.
      {"a count again after another",
       {{3, 'a'}, {3, 'b'}, {1, 'c'}, {3, 'd'}, {3, 'e'}, {3, 'f'}, {2, 'g'}},
       {{3, 2}, {1, 1}, {3, 3}, {2, 1}}},
      {"ascending", {{1, 'a'}, {2, 'b'}, {2, 'c'}, {5, 'd'}}, {{1, 1}, {2, 2}, {5, 1}}},
  };
  for (const RunCase& c : cases) {
    EXPECT_EQ(PairsOf(LevelsOfRuns(c.items, [](const Item& item) { return item.count; })),
              c.expected)
        << c.name;
  }
}

// Good to 4 u of the sum: up to 3 u in each term, from the logarithm and the two products, and
// u more where the compensated sum is rounded.
TEST(CountLogSumTest, MatchesTheSumOfNLnNOverThePatterns) {
  const long double u = std::ldexp(1.0L, -53);
  for (const Case& c : CountCases()) {
    const long double expected = CountLogOracle(c.counts);
    const std::vector<CountLevel> levels = LevelsOf(ListOf(c.counts, true));
    const double sum = CountLogSum(levels);
    EXPECT_LE(std::fabs(static_cast<long double>(sum) - expected), 4 * u * expected) << c.name;
  }
}

TEST(AddCountLogsTest, AddsToTheSumItIsGiven) {
  struct AddCase {
    const char* name;
    double start;
    std::vector<CountLevel> levels;
    double expected;
  };
  const double ln2 = std::log(2.0);
  const AddCase cases[] = {
      {"nothing", 10, {}, 10},
      // Patterns seen once (or not at all) add 0 ln 1 = 0, however many there are.
      {"singles", 10, {{1, 1000000000000}}, 10},
      {"a level of count 0", -3.5, {{0, 5}}, -3.5},
      // 3 patterns of 4: 3 * 4 ln 4 = 24 ln 2.
      {"one level", 10, {{4, 3}}, 10 + 24 * ln2},
      // 2 ln 2 + 5 (8 ln 8) = 2 ln 2 + 120 ln 2.
      {"levels in any order", 0, {{2, 1}, {1, 7}, {8, 5}}, 122 * ln2},
      {"onto a negative sum", -122 * ln2, {{8, 5}, {2, 1}}, 0},
  };
  for (const AddCase& c : cases) {
    CompensatedSum sum;
    sum.Add(c.start);
    AddCountLogs(c.levels, &sum);
    EXPECT_NEAR(sum.value(), c.expected, 1e-13 * (1 + std::fabs(c.expected))) << c.name;
    if (c.expected == c.start) {
      EXPECT_EQ(sum.value(), c.start) << c.name << ": exactly";
    }
  }
}

}  // namespace
}  // namespace mirvo
