// Final rows from merged pattern counts against the analysis of the
// segments themselves.
#include "analysis/counted_patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"

namespace mirvo {
namespace {

// Each length's patterns in first-occurrence order over the segments one
// after the other, counted and marked by a plain scan.
std::vector<CountedLength> Count(const std::vector<std::string>& segments, int c) {
  std::vector<CountedLength> lengths;
  // Numbers in order of first appearance, as the letters would have them.
  std::map<char, char16_t> number;
  // A character's position in this string is its number, so the numbering runs across all
  // segments: here A, B and C become 0, 1 and 2.
  std::string order;
  for (const std::string& s : segments) {
    for (const char ch : s) {
      if (order.find(ch) == std::string::npos) order += ch;
    }
  }
  for (size_t k = 0; k < order.size(); ++k) number[order[k]] = static_cast<char16_t>(k);
  for (int C = 1; C <= c; ++C) {
    CountedLength length;
    length.C = C;
    std::map<std::string, size_t> at;
    for (const std::string& s : segments) {
      // Windows stay inside one segment, and one shorter than C gives none. Adding C to i, not
      // subtracting it from the size, keeps the unsigned arithmetic from wrapping.
      for (size_t i = 0; i + static_cast<size_t>(C) <= s.size(); ++i) {
        const std::string w = s.substr(i, static_cast<size_t>(C));
        // The size before the insertion is the new pattern's index; for a pattern already present,
        // emplace keeps the old index.
        auto [it, fresh] = at.emplace(w, length.counts.size());
        if (fresh) {
          // Codes lie flat, C to a pattern, so those of pattern k start at k * C.
          for (const char ch : w) length.codes.push_back(number[ch]);
          length.counts.push_back(0);
          length.doubled.push_back(0);
        }
        ++length.counts[it->second];
      }
    }
    // A pattern is marked only if its two copies touch within one segment; copies meeting across a
    // boundary do not count.
    for (const auto& [w, k] : at) {
      for (const std::string& s : segments) {
        if (s.find(w + w) != std::string::npos) length.doubled[k] = 1;
      }
    }
    lengths.push_back(length);
  }
  return lengths;
}

TEST(FinalFromCountsTest, TheRowsOfTheSegmentsBitForBit) {
  const std::vector<std::string> segments = {"ABCABBACA", "CCAB", "B", "ABABABCCA"};
  std::string codes;
  std::vector<int64_t> n;
  for (const std::string& s : segments) {
    codes += s;
    n.push_back(static_cast<int64_t>(s.size()));
  }
  // The codes are joined without separators, so these lengths alone tell where each segment ends.
  const Segments seg(n);
  const std::vector<FinalStatsRecord> want = AnalyseSeries<char>(codes, 3, 4, nullptr, nullptr,
                                                                 INT32_MAX, &seg);
  const std::vector<FinalStatsRecord> got = FinalFromCounts(Count(segments, 4), 3, seg);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // Exact comparison, with no tolerance, even for the statistics.
    EXPECT_EQ(got[i].trM, want[i].trM) << i;
    EXPECT_EQ(got[i].df, want[i].df) << i;
    EXPECT_EQ(got[i].nStar, want[i].nStar) << i;
    EXPECT_EQ(got[i].chi2, want[i].chi2) << i;
    EXPECT_EQ(got[i].Hs, want[i].Hs) << i;
    EXPECT_EQ(got[i].Ht, want[i].Ht) << i;
  }
}

TEST(FinalFromCountsTest, CountsThatDoNotFitAreRefused) {
  const Segments seg({4, 3});
  const std::vector<CountedLength> good = Count({"ABAB", "BBA"}, 2);
  struct Case {
    const char* name;
    void (*spoil)(std::vector<CountedLength>*);
  };
  // Each case spoils one entry. With segments of 4 and 3 codes, C = 2 has 3 + 2 = 5 windows, so
  // one extra count makes 6.
  const Case cases[] = {
      {"a length out of turn", [](std::vector<CountedLength>* l) { (*l)[1].C = 3; }},
      {"windows that do not add up", [](std::vector<CountedLength>* l) { ++(*l)[1].counts[0]; }},
      {"a count of zero", [](std::vector<CountedLength>* l) { (*l)[0].counts[0] = 0; }},
      {"a state not below K", [](std::vector<CountedLength>* l) { (*l)[0].codes[0] = 7; }},
      {"codes of another size", [](std::vector<CountedLength>* l) { (*l)[1].codes.pop_back(); }},
  };
  // The unspoiled counts must pass, or the throws below would prove nothing.
  EXPECT_NO_THROW(FinalFromCounts(good, 2, seg));
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the spoilings from adding up.
    std::vector<CountedLength> bad = good;
    c.spoil(&bad);
    EXPECT_THROW(FinalFromCounts(bad, 2, seg), std::invalid_argument) << c.name;
  }
}

}  // namespace
}  // namespace mirvo
