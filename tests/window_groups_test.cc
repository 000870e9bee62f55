#include "analysis/window_groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/pattern_table.h"

namespace mirvo {
namespace {

// (offset, count, rep) of every record, in list order.
using Rows = std::vector<std::tuple<int32_t, int32_t, char>>;

Rows RowsOf(const PatternList& list) {
  Rows rows;
  for (const PatternNode& node : list.records) rows.emplace_back(node.offset, node.count, node.rep);
  return rows;
}

uint64_t NextRandom(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  return *state >> 33;
}

// The groups give, length after length, the lists of the class counter
// (itself checked against the literal procedures) once those are ordered:
// the same records in the same order, the same marks, the same left-out
// singles. Each series is
// run with the lists kept whole up to every switch point.
TEST(WindowGroupsTest, GivesTheCounterLists) {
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
    uint64_t seed = 7;
    std::string dna;
    for (int i = 0; i < 60000; ++i) dna.push_back("ACGT"[NextRandom(&seed) % 4]);
    cases.push_back({"long, four codes", dna, 24});
    std::string two;
    for (int i = 0; i < 200000; ++i) two.push_back("AB"[NextRandom(&seed) % 2]);
    cases.push_back({"long, two codes", two, 40});
    // Most windows inside long runs of one code: the part of the sort that
    // holds them is too large for the cache and is split first.
    std::string runs;
    while (runs.size() < 300000) {
      if (NextRandom(&seed) % 3 == 0) {
        runs.append(20 + NextRandom(&seed) % 60, 'A');
      } else {
        runs.push_back("ACGT"[NextRandom(&seed) % 4]);
      }
    }
    cases.push_back({"long runs of one code", runs, 24});
  }
  uint64_t state = 2024;
  for (int trial = 0; trial < 120; ++trial) {
    // Short series, long ones whose groups pass the small-group size, and
    // blocks repeated so that long patterns recur.
    const int n = trial % 4 == 0 ? 300 + static_cast<int>(NextRandom(&state) % 900)
                                 : 2 + static_cast<int>(NextRandom(&state) % 80);
    const int k = 1 + static_cast<int>(NextRandom(&state) % (trial % 5 == 0 ? 52 : 4));
    const int period = trial % 3 == 0 ? 1 + static_cast<int>(NextRandom(&state) % 9) : n;
    std::string codes;
    for (int i = 0; i < n; ++i) {
      const int r = static_cast<int>(NextRandom(&state) % static_cast<uint64_t>(k));
      codes.push_back(i < period ? static_cast<char>(r < 26 ? 'A' + r : 'a' + r - 26)
                                 : codes[static_cast<size_t>(i - period)]);
    }
    cases.push_back({"random " + std::to_string(trial), codes});
  }
  for (const Case& c : cases) {
    // Counted alone, length 1 comes straight from the codes.
    for (const bool keep : {true, false}) {
      PatternCounter counter(c.codes);
      WindowGroups alone(c.codes, 1);
      PatternList expected, got;
      CountPatterns(counter, &expected, keep);
      MarkRecurrences(counter, &expected);
      SortList(&expected);
      alone.Count(&got, keep);
      ASSERT_EQ(RowsOf(got), RowsOf(expected)) << c.name << " alone, keep " << keep;
      ASSERT_EQ(got.omittedSingles, expected.omittedSingles) << c.name << " alone";
    }
    const int n = static_cast<int>(c.codes.size());
    const int longest = c.longest > 0 ? c.longest : n + 1;
    for (const int exactUpTo : {1, 2, 5, n + 1}) {
      PatternCounter counter(c.codes);
      WindowGroups groups(c.codes);
      PatternList expected, got;
      for (int C = 1; C <= longest; ++C) {
        const bool keep = C <= exactUpTo;
        CountPatterns(counter, &expected, keep);
        MarkRecurrences(counter, &expected);
        SortList(&expected);
        groups.Count(&got, keep);
        ASSERT_EQ(got.length, C);
        ASSERT_EQ(RowsOf(got), RowsOf(expected))
            << c.name << " " << (c.codes.size() <= 200 ? c.codes : "(long)") << " C=" << C
            << " exact up to " << exactUpTo;
        ASSERT_EQ(got.omittedSingles, expected.omittedSingles)
            << c.name << " C=" << C << " exact up to " << exactUpTo;
      }
    }
  }
}

}  // namespace
}  // namespace mirvo
