#include "analysis/window_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/exchange_order.h"
#include "base/random.h"
#include "reference.h"

namespace mirvo {
namespace {

// (offset, count, rep) of every record, in list order.
using Rows = std::vector<std::tuple<int32_t, int32_t, char>>;

Rows RowsOf(const PatternList& list) {
  Rows rows;
  for (const PatternNode& node : list.records) rows.emplace_back(node.offset, node.count, node.rep);
  return rows;
}

// The list of length C as a plain counter gives it, ordered by SortList
// (checked on its own against the exchange procedure); without the
// singles, which end an ordered list, when they are left out.
Rows ExpectedRows(std::string_view codes, int C, bool keepSingles, int32_t* omitted) {
  PatternList list;
  for (const testing::RefRecord& r : testing::MapCount(codes, C)) {
    PatternNode node;
    node.offset = r.offset;
    node.count = r.count;
    node.rep = r.doubled ? 'y' : '-';
    list.records.push_back(node);
  }
  SortList(&list);
  *omitted = 0;
  while (!keepSingles && !list.records.empty() && list.records.back().count == 1) {
    list.records.pop_back();
    ++*omitted;
  }
  return RowsOf(list);
}

// The groups give, length after length, the lists of a plain counter once
// those are ordered: the same records in the same order, the same marks,
// the same left-out singles. Each series is run with the lists kept whole
// up to every switch point.
TEST(WindowGroupsTest, GivesThePlainCountersLists) {
  struct Case {
    std::string name;
    std::string codes;
    int longest = 0;  // the last length compared; 0: one past the series
  };
  std::vector<Case> cases = {
      {"two codes", "ABAB"},
      {"one code", std::string(40, 'A')},
      {"long run then other", std::string(50, 'A') + std::string(14, 'B')},
      {"code seen once", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAZ"},
      {"every letter once", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"last window drops from a pair", "ABAB" "AB"},
  };
  // Long enough for the doubled patterns of the short lengths to be looked
  // up among the sorted windows, where the last window, read past the end
  // as the first code, would look like "AA".
  {
    std::string alternating;
    for (int i = 0; i < 3000; ++i) alternating += "AB";
    cases.push_back({"ends where reading past it doubles", alternating + "A", 12});
  }
  // Groups far larger than the small-group sort.
  std::string period;
  for (int i = 0; i < 3000; ++i) period.push_back("ABCBA"[i % 5]);
  period[1234] = 'C';
  cases.push_back({"long period", period});
  // Long enough for the lengths counted in one pass and past the sorted
  // keys: over four codes the splits take over at C = 17, over two at 33.
  // Compared while patterns still recur.
  {
    SplitMix64 rng(7);
    std::string dna;
    for (int i = 0; i < 60000; ++i) dna.push_back("ACGT"[rng.Below(4)]);
    cases.push_back({"long, four codes", dna, 24});
    std::string two;
    for (int i = 0; i < 200000; ++i) two.push_back("AB"[rng.Below(2)]);
    cases.push_back({"long, two codes", two, 40});
    // Most windows inside long runs of one code: the part of the sort that
    // holds them is too large for the cache and is split first.
    std::string runs;
    while (runs.size() < 300000) {
      if (rng.Below(3) == 0) {
        runs.append(20 + rng.Below(60), 'A');
      } else {
        runs.push_back("ACGT"[rng.Below(4)]);
      }
    }
    cases.push_back({"long runs of one code", runs, 24});
    // Long enough for the sort to use threads, each taking many pieces.
    std::string threaded;
    for (int i = 0; i < (1 << 18) + 777; ++i) threaded.push_back("ACGT"[rng.Below(4)]);
    cases.push_back({"long enough for threads", threaded, 14});
    // Every window recurs, so the splits past the sorted lengths hold them
    // all, on threads, each closing up its stretch after the one before.
    std::string block;
    for (int i = 0; i < 140000; ++i) {
      const int r = static_cast<int>(rng.Below(52));
      block.push_back(static_cast<char>(r < 26 ? 'A' + r : 'a' + r - 26));
    }
    cases.push_back({"a long block twice, split on threads", block + block.substr(0, 139000) + block, 9});
    // Pairs that settle at length 6 and are doubled later: a stretch of
    // period p, 7 <= p <= 9, p + 9 codes long, holds its first 6 codes
    // twice, p apart, and those agree through length 9.
    std::string settling;
    for (int i = 0; i < 4000; ++i) {
      const int r = static_cast<int>(rng.Below(52));
      settling.push_back(static_cast<char>(r < 26 ? 'A' + r : 'a' + r - 26));
      if (i % 500 == 499) {
        const size_t p = 7 + static_cast<size_t>(i / 500) % 3;
        const size_t from = settling.size() - p;
        for (size_t k = 0; k < 9; ++k) settling.push_back(settling[from + k]);
      }
    }
    cases.push_back({"settled pairs doubled later", settling, 9});
  }
  SplitMix64 rng(2024);
  for (int trial = 0; trial < 120; ++trial) {
    // Short series, long ones whose groups pass the small-group size, and
    // blocks repeated so that long patterns recur.
    const int n = trial % 4 == 0 ? 300 + static_cast<int>(rng.Below(900))
                                 : 2 + static_cast<int>(rng.Below(80));
    const int k = 1 + static_cast<int>(rng.Below(trial % 5 == 0 ? 52 : 4));
    const int period = trial % 3 == 0 ? 1 + static_cast<int>(rng.Below(9)) : n;
    std::string codes;
    for (int i = 0; i < n; ++i) {
      const int r = static_cast<int>(rng.Below(static_cast<uint64_t>(k)));
      codes.push_back(i < period ? static_cast<char>(r < 26 ? 'A' + r : 'a' + r - 26)
                                 : codes[static_cast<size_t>(i - period)]);
    }
    cases.push_back({"random " + std::to_string(trial), codes});
  }
  for (const Case& c : cases) {
    // Counted alone, length 1 comes straight from the codes.
    for (const bool keep : {true, false}) {
      WindowGroups alone(c.codes, 1);
      PatternList got;
      int32_t omitted = 0;
      const Rows expected = ExpectedRows(c.codes, 1, keep, &omitted);
      alone.Count(1, &got, keep);
      ASSERT_EQ(RowsOf(got), expected) << c.name << " alone, keep " << keep;
      ASSERT_EQ(got.omittedSingles, omitted) << c.name << " alone";
    }
    const int n = static_cast<int>(c.codes.size());
    const int longest = c.longest > 0 ? c.longest : n + 1;
    // One counter per switch point, all a length at a time; the last two
    // are told the last length, so that pairs which agree through it are
    // settled and not split again.
    const int exactUpTo[] = {1, 2, 5, n + 1, 1, n + 1};
    std::vector<WindowGroups> groups;
    for (size_t g = 0; g < std::size(exactUpTo); ++g) {
      if (g < 4) {
        groups.emplace_back(c.codes);
      } else {
        groups.emplace_back(c.codes, longest);
      }
    }
    for (int C = 1; C <= longest; ++C) {
      for (const bool keep : {true, false}) {
        if (std::none_of(std::begin(exactUpTo), std::end(exactUpTo), [&](int e) { return (C <= e) == keep; })) {
          continue;
        }
        int32_t omitted = 0;
        const Rows expected = ExpectedRows(c.codes, C, keep, &omitted);
        for (size_t g = 0; g < groups.size(); ++g) {
          if ((C <= exactUpTo[g]) != keep) continue;
          PatternList got;
          groups[g].Count(C, &got, keep);
          ASSERT_EQ(got.length, C);
          ASSERT_EQ(RowsOf(got), expected)
              << c.name << " " << (c.codes.size() <= 200 ? c.codes : "(long)") << " C=" << C
              << " exact up to " << exactUpTo[g];
          ASSERT_EQ(got.omittedSingles, omitted)
              << c.name << " C=" << C << " exact up to " << exactUpTo[g];
        }
      }
    }
  }
}

// Many states, coded by 16-bit numbers: the same against the plain counter,
// over more states than one byte numbers, groups large and small.
TEST(WindowGroupsTest, ManyStatesGiveThePlainCountersLists) {
  SplitMix64 rng(41);
  for (const int states : {60, 300, 5000}) {
    std::u16string codes;
    for (int i = 0; i < 20000; ++i) {
      // A repeated stretch now and then, so that long patterns recur.
      if (codes.size() > 100 && rng.Below(50) == 0) {
        const size_t from = rng.Below(codes.size() - 50);
        codes += codes.substr(from, 20 + rng.Below(30));
      }
      codes.push_back(static_cast<char16_t>(rng.Below(rng.Below(4) == 0 ? 3 : static_cast<uint64_t>(states))));
    }
    for (const int exactUpTo : {1, 3, 100}) {
      // Told the last length but once: its pairs settle.
      std::optional<BasicWindowGroups<char16_t>> told;
      if (exactUpTo == 1) {
        told.emplace(codes);
      } else {
        told.emplace(codes, 12);
      }
      BasicWindowGroups<char16_t>& groups = *told;
      for (int C = 1; C <= 12; ++C) {
        const bool keep = C <= exactUpTo;
        PatternList expected;
        for (const testing::RefRecord& r : testing::MapCount<char16_t>(codes, C)) {
          PatternNode node;
          node.offset = r.offset;
          node.count = r.count;
          node.rep = r.doubled ? 'y' : '-';
          expected.records.push_back(node);
        }
        SortList(&expected);
        int32_t omitted = 0;
        while (!keep && !expected.records.empty() && expected.records.back().count == 1) {
          expected.records.pop_back();
          ++omitted;
        }
        PatternList got;
        groups.Count(C, &got, keep);
        ASSERT_EQ(RowsOf(got), RowsOf(expected)) << states << " states C=" << C << " exact up to " << exactUpTo;
        ASSERT_EQ(got.omittedSingles, omitted) << states << " states C=" << C;
      }
    }
  }
}

// Lengths are the caller's: one skipped or repeated is refused, and so is
// one past the last length given.
TEST(WindowGroupsTest, LengthsAreCountedInTurn) {
  WindowGroups groups("ABCABC");
  PatternList list;
  groups.Count(1, &list, true);
  EXPECT_THROW(groups.Count(3, &list, true), std::logic_error);
  EXPECT_THROW(groups.CountCompact(1), std::logic_error);
  // Nor one past the last length given.
  WindowGroups upToTwo("ABCABC", 2);
  upToTwo.Count(1, &list, true);
  upToTwo.Count(2, &list, true);
  EXPECT_THROW(upToTwo.Count(3, &list, true), std::logic_error);
}

}  // namespace
}  // namespace mirvo
