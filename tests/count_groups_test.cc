#include "analysis/count_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

struct Record {
  RecordKey key;
  uint32_t count;
};

// The grouper's order: descending count, then ascending key.
bool ByCountThenKey(const Record& a, const Record& b) {
  return a.count != b.count ? a.count > b.count : a.key < b.key;
}

using Rows = std::vector<std::tuple<uint32_t, bool, int32_t>>;

// Distinct first windows, at random below `windows`.
std::vector<uint32_t> ShuffledFirsts(size_t windows, SplitMix64* rng) {
  std::vector<uint32_t> firsts(windows);
  for (size_t i = 0; i < windows; ++i) firsts[i] = static_cast<uint32_t>(i);
  for (size_t i = windows; i > 1; --i) std::swap(firsts[i - 1], firsts[rng->Below(i)]);
  return firsts;
}

// `n` records of distinct first windows below `windows`, each marked
// doubled one time in three, with counts drawn by count(rng).
template <typename Count>
std::vector<Record> RandomRecords(size_t windows, size_t n, SplitMix64* rng, const Count& count) {
  const std::vector<uint32_t> firsts = ShuffledFirsts(windows, rng);
  std::vector<Record> records(n);
  for (size_t r = 0; r < n; ++r) {
    const uint32_t c = count(rng);
    records[r] = {RecordKey::Of(firsts[r], rng->Below(3) == 0), c};
  }
  return records;
}

// (first window, mark, count) of every key as the grouper holds them, in
// order; every key must lie in a level.
Rows RowsOf(const CountGroups& groups) {
  Rows rows;
  const auto keys = groups.byLevel();
  size_t k = 0;
  for (const CompactList::Level& level : groups.levels()) {
    for (; k < level.end; ++k) rows.emplace_back(keys[k].first(), keys[k].doubled(), level.count);
  }
  EXPECT_EQ(k, keys.size());
  return rows;
}

Rows RowsOf(const std::vector<Record>& records) {
  Rows rows;
  for (const Record& r : records) rows.emplace_back(r.key.first(), r.key.doubled(), static_cast<int32_t>(r.count));
  return rows;
}

// The grouping against std::sort by descending count and then key, for
// counts through the table and beyond it, and levels sorted outright and
// through the bitmaps; one grouper is reused, as the counter reuses it.
TEST(CountGroupsTest, OrdersByCountThenKey) {
  struct Case {
    const char* name;
    size_t windows;
    size_t records;
    uint32_t largestCount;
  };
  const Case cases[] = {
      {"none", 10, 0, 1},
      {"one", 10, 1, 3},
      {"small levels, sorted outright", 1000, 40, 20},
      {"large levels, through bitmaps", 100000, 20000, 4},
      {"counts past the table", 50000, 3000, 3 * kTableCounts},
      {"bitmaps again after a long list", 300, 200, 2},
  };
  CountGroups groups;
  SplitMix64 rng(11);
  for (const Case& c : cases) {
    const std::vector<Record> records = RandomRecords(c.windows, c.records, &rng, [&](SplitMix64* r) {
      return 1 + static_cast<uint32_t>(r->Below(c.largestCount));
    });
    groups.Group(c.windows, [&](auto emit) {
      for (const Record& r : records) emit(r.key, r.count);
    });
    std::vector<Record> expected = records;
    std::sort(expected.begin(), expected.end(), ByCountThenKey);
    EXPECT_EQ(RowsOf(groups), RowsOf(expected)) << c.name;
    // One level per count in use.
    for (size_t v = 1; v < groups.levels().size(); ++v) {
      EXPECT_GT(groups.levels()[v - 1].count, groups.levels()[v].count) << c.name;
    }
  }
}

// In slices, on threads: the same order as one slice gives, with a level
// large enough to be ordered by every thread; without `ascending`, each
// count's keys as the slices emitted them, slice after slice.
TEST(CountGroupsTest, SlicesGiveTheOrderOfOne) {
  struct Case {
    const char* name;
    size_t windows;
    size_t records;
    uint32_t largestCount;
    int slices;
  };
  const Case cases[] = {
      {"one count, a level for every thread", 600000, kThreadedLevel + 5000, 1, 4},
      {"a few counts, the largest level threaded", 900000, 2 * kThreadedLevel, 3, 3},
      {"counts past the table, uneven slices", 50000, 3001, 2 * kTableCounts, 8},
      {"fewer records than slices", 100, 3, 5, 6},
  };
  CountGroups groups;
  SplitMix64 rng(23);
  for (const Case& c : cases) {
    // Most records of count 1 where several counts are drawn, so that one
    // level passes kThreadedLevel.
    const std::vector<Record> records = RandomRecords(c.windows, c.records, &rng, [&](SplitMix64* r) {
      return r->Below(4) == 0 ? 1 + static_cast<uint32_t>(r->Below(c.largestCount)) : 1u;
    });
    const size_t S = static_cast<size_t>(c.slices);
    const auto eachOf = [&](int t, auto emit) {
      const size_t u = static_cast<size_t>(t);
      for (size_t r = c.records * u / S; r < c.records * (u + 1) / S; ++r) emit(records[r].key, records[r].count);
    };
    for (const bool ascending : {true, false}) {
      groups.GroupSlices(c.windows, c.slices, eachOf, ascending);
      std::vector<Record> expected = records;
      if (ascending) {
        std::sort(expected.begin(), expected.end(), ByCountThenKey);
      } else {
        // Counts from the table keep the order emitted; larger ones are
        // sorted by key in any case.
        std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) {
          if (a.count != b.count) return a.count > b.count;
          return a.count >= kTableCounts && a.key < b.key;
        });
      }
      EXPECT_EQ(RowsOf(groups), RowsOf(expected)) << c.name << (ascending ? ", ascending" : ", as emitted");
    }
  }
}

}  // namespace
}  // namespace mirvo
