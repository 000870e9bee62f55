// Surrogates that keep the counts of every (k+1)-pattern: exact counts,
// uniformity against an enumeration, and what they test.
#include "analysis/klet_shuffle.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "analysis/series_analysis.h"
#include "analysis/surrogates.h"

namespace mirvo {
namespace {

std::map<std::string, int> PatternCounts(const std::string& s, size_t length) {
  std::map<std::string, int> counts;
  for (size_t t = 0; t + length <= s.size(); ++t) ++counts[s.substr(t, length)];
  return counts;
}

TEST(KletShuffleTest, KeepsEveryCountAndTheStart) {
  SplitMix64 make(5);
  std::string codes;
  for (int i = 0; i < 400; ++i) codes.push_back("ABCD"[make.Below(4)]);
  for (const int k : {1, 2, 3, 5}) {
    const KletShuffle shuffle(codes, k);
    const auto want = PatternCounts(codes, static_cast<size_t>(k) + 1);
    std::set<std::string> seen;
    for (uint64_t b = 0; b < 20; ++b) {
      SplitMix64 rng = SurrogateStream(9, b);
      std::string s;
      shuffle.Draw(&rng, &s);
      ASSERT_EQ(s.size(), codes.size()) << "k = " << k;
      EXPECT_EQ(s.substr(0, static_cast<size_t>(k)), codes.substr(0, static_cast<size_t>(k)));
      EXPECT_EQ(PatternCounts(s, static_cast<size_t>(k) + 1), want) << "k = " << k;
      seen.insert(s);
    }
    EXPECT_GT(seen.size(), 15u) << "k = " << k << ": the draws hardly vary";
  }
}

TEST(KletShuffleTest, UniformOverTheSequencesWithTheSameCounts) {
  // Pethel and Hahs (2014), Physica D 269:42: 0 1 1 0 1 0 1 1 1 0 0 1 has
  // transition counts [[1, 4], [3, 3]], and exactly 80 sequences share
  // them with its first (and so last) symbol. They are enumerated here;
  // 80 000 draws must fall on them alike (chi-square on 79 df).
  const std::string codes = "ABBABABBBAAB";
  std::set<std::string> all;
  for (uint32_t bits = 0; bits < (1u << codes.size()); ++bits) {
    std::string s;
    for (size_t i = 0; i < codes.size(); ++i) s.push_back((bits >> i) & 1 ? 'B' : 'A');
    if (s[0] == codes[0] && PatternCounts(s, 2) == PatternCounts(codes, 2)) all.insert(s);
  }
  ASSERT_EQ(all.size(), 80u);
  const KletShuffle shuffle(codes, 1);
  std::map<std::string, int> hits;
  const int draws = 80'000;
  for (int b = 0; b < draws; ++b) {
    SplitMix64 rng = SurrogateStream(3, static_cast<uint64_t>(b));
    std::string s;
    shuffle.Draw(&rng, &s);
    ASSERT_TRUE(all.count(s)) << s;
    ++hits[s];
  }
  double chi2 = 0;
  const double expected = draws / 80.0;
  for (const std::string& s : all) chi2 += (hits[s] - expected) * (hits[s] - expected) / expected;
  EXPECT_GT(boost::math::gamma_q(79 / 2.0, chi2 / 2), 0.001) << "chi^2 = " << chi2;
}

// A chain over A .. D whose next code is (c1 + c2 + 1) mod 4 of the two
// before with probability 0.8, else any.
std::string OrderTwo(int n) {
  SplitMix64 rng(21);
  std::string s = "AB";
  while (static_cast<int>(s.size()) < n) {
    const int sum = (s[s.size() - 1] - 'A') + (s[s.size() - 2] - 'A') + 1;
    const int next = rng.Below(10) < 8 ? sum % 4 : static_cast<int>(rng.Below(4));
    s.push_back(static_cast<char>('A' + next));
  }
  return s;
}

TEST(KletSurrogatesTest, TestMemoryBeyondOrderK) {
  const std::string codes = OrderTwo(1500);
  const std::vector<FinalStatsRecord> observed = AnalyseSeries(codes, 4, 4, nullptr);
  const int B = 199;
  for (const int k : {1, 2}) {
    const SurrogateTests t = RunSurrogates(codes, 4, observed, B, 7, 2, k);
    ASSERT_EQ(t.keep, k);
    // Lengths up to k + 1 are the kept counts: every surrogate has the
    // series' own Hs and chi^2, and the band is that one value.
    for (int C = 1; C <= k + 1; ++C) {
      const SurrogateRow& row = t.rows[static_cast<size_t>(C - 1)];
      EXPECT_EQ(row.pHs, 1) << "k " << k << ", C " << C;
      EXPECT_EQ(row.pChi2, 1) << "k " << k << ", C " << C;
      ASSERT_TRUE(row.Hs);
      EXPECT_DOUBLE_EQ(row.Hs->q025, observed[static_cast<size_t>(C - 1)].Hs);
      EXPECT_DOUBLE_EQ(row.Hs->q975, observed[static_cast<size_t>(C - 1)].Hs);
    }
    for (const SurrogateRow& row : t.rows) {
      EXPECT_LE(row.Hs->q025, row.Hs->q975);
      EXPECT_LE(row.h->q025, row.h->q975);
      EXPECT_LE(row.chi2->q025, row.chi2->q975);
    }
  }
  // Memory of order 2: surrogates of order 1 miss it at C = 3, those of
  // order 2 keep it.
  const SurrogateTests one = RunSurrogates(codes, 4, observed, B, 7, 2, 1);
  const SurrogateTests two = RunSurrogates(codes, 4, observed, B, 7, 2, 2);
  EXPECT_LT(one.rows[2].pChi2, 0.05);
  EXPECT_LT(one.rows[2].pHs, 0.05);
  EXPECT_GT(two.rows[3].pChi2, 0.05);
}

}  // namespace
}  // namespace mirvo
