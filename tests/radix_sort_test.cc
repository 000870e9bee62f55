#include "analysis/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

// The sort against std::stable_sort by key, on entries whose windows
// ascend as the sort requires, for sizes and key widths that reach each of
// its paths: insertion, digit passes, a pass skipped for one digit, and
// the split of a part too large for the cache.
TEST(SortEntriesTest, OrdersAsAStableSortByKey) {
  struct Case {
    const char* name;
    size_t size;
    int bits;
    uint64_t distinctKeys;  // keys drawn from this many values below 2^bits
  };
  const Case cases[] = {
      {"empty", 0, 20, 1},
      {"few, by insertion", kInsertionSortMax, 32, 1u << 20},
      {"one past insertion", kInsertionSortMax + 1, 9, 512},
      {"no key bits", 100, 0, 1},
      {"one key: every pass skipped", 5000, 24, 1},
      {"one digit pass", 5000, 11, 2048},
      {"three passes, many ties", 20000, 32, 50},
      {"three passes, few ties", 20000, 32, uint64_t{1} << 32},
      {"split for the cache", kCachedEntries * 2 + 3, 30, uint64_t{1} << 30},
      {"split, ties", kCachedEntries + 1, 22, 300},
  };
  SplitMix64 rng(17);
  for (const Case& c : cases) {
    std::vector<uint64_t> keyOf(static_cast<size_t>(std::min<uint64_t>(c.distinctKeys, 4096)));
    const uint64_t limit = c.bits == 0 ? 1 : uint64_t{1} << c.bits;
    for (uint64_t& k : keyOf) k = rng.Below(limit);
    std::vector<uint64_t> a(c.size), tmp(c.size);
    for (size_t i = 0; i < c.size; ++i) {
      const uint64_t key = c.distinctKeys > keyOf.size() ? rng.Below(limit) : keyOf[rng.Below(keyOf.size())];
      a[i] = (key << 32) | static_cast<uint32_t>(i * 7);  // windows ascend
    }
    std::vector<uint64_t> expected = a;
    std::stable_sort(expected.begin(), expected.end(),
                     [](uint64_t x, uint64_t y) { return (x >> 32) < (y >> 32); });
    SortEntries(a.data(), tmp.data(), a.size(), c.bits);
    EXPECT_TRUE(a == expected) << c.name;
  }
}

TEST(StartsFromCountsTest, GivesEachDigitsStart) {
  std::vector<uint32_t> counts = {3, 0, 2, 5};
  EXPECT_EQ(StartsFromCounts(counts.data(), counts.size()), 10u);
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 3, 3, 5}));
}

}  // namespace
}  // namespace mirvo
