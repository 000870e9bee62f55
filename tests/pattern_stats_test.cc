#include "analysis/pattern_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/pattern_table.h"
#include "analysis/series_analysis.h"

namespace mirvo {
namespace {

// The lists of lengths 1 .. c as the analysis leaves them, with the final
// rows.
std::vector<PatternList> Analyse(const std::string& codes, int c,
                                 std::vector<FinalStatsRecord>* finals) {
  std::vector<PatternList> lists;
  *finals = AnalyseSeries(codes, 2, c, [&](const PatternList& list, const FinalStatsRecord&) {
    lists.push_back(list);
  });
  return lists;
}

TEST(CalcInitStatsTest, PoolsThePatternsSeenOnce) {
  // AABABC at C = 2: AB 2, then AA, BA, BC seen once: one cell of g = 3
  // with expected 5 - 5 * 0.5 * (1/3).
  PatternCounter counter("AABABC");
  ProbTable probTable{};
  PatternList list;
  CountPatterns(counter, &list);
  SortList(&list);
  CalcInitStats(&list, "AABABC", 6, 3, &probTable);
  EXPECT_EQ(list.pooledCount, 1);
  EXPECT_FLOAT_EQ(probTable['A' - 'A'], 0.5f);
  EXPECT_FLOAT_EQ(probTable['C' - 'A'], 1.0f / 6);

  CountPatterns(counter, &list);
  SortList(&list);
  CalcInitStats(&list, "AABABC", 6, 3, &probTable);
  EXPECT_EQ(list.pooledCount, 3);
  ASSERT_EQ(list.count(), 4);
  // 5 * 0.5 * (1/3) = 5/6, and the pooled cell 5 - 5/6 = 25/6.
  EXPECT_FLOAT_EQ(list.records[0].expFreq, 5.0f / 6);
  EXPECT_FLOAT_EQ(list.records[1].expFreq, 25.0f / 6);
  EXPECT_NEAR(list.records[1].sqDev, 3 * std::log(3 / (5 - 5.0 / 6)), 1e-6);
  for (int i = 2; i < 4; ++i) {
    EXPECT_EQ(list.records[i].expFreq, 0) << i;
    EXPECT_EQ(list.records[i].sqDev, 0) << i;
    EXPECT_NEAR(list.records[i].prObs, 0.2, 1e-7) << i;
  }
}

TEST(CalcInitStatsTest, UnderflowedExpectationKeepsAFiniteDeviation) {
  // AB repeated 200 times at C = 158: W = 243, E = 243 * 2^-158 underflows
  // in float, yet the deviation 2 ln(2 / E) is about 209.
  std::string codes;
  for (int i = 0; i < 200; ++i) codes += "AB";
  std::vector<FinalStatsRecord> finals;
  const std::vector<PatternList> lists = Analyse(codes, 158, &finals);
  const PatternList& list = lists.back();
  ASSERT_EQ(list.count(), 2);
  const double want = 122 * (std::log(122.0) - (std::log(243.0) + 158 * std::log(0.5)));
  EXPECT_EQ(list.records[0].expFreq, 0);
  EXPECT_NEAR(list.records[0].sqDev, want, 1e-3);
  EXPECT_TRUE(std::isfinite(finals.back().chi2));
}

TEST(CalcInitStatsTest, PooledCellWithoutExpectationIsInfinite) {
  // 2680 A then A B A: W - sumExp is 0 or below at float precision.
  std::string codes(2690, 'A');
  codes += "BABBABBBA";
  std::vector<FinalStatsRecord> finals;
  const std::vector<PatternList> lists = Analyse(codes, 3, &finals);
  for (int C = 2; C <= 3; ++C) {
    const PatternList& list = lists[static_cast<size_t>(C - 1)];
    for (const PatternNode& node : list.records) {
      EXPECT_FALSE(std::isnan(node.sqDev)) << C;
      EXPECT_FALSE(std::signbit(node.expFreq)) << C;
    }
    EXPECT_FALSE(std::isnan(finals[static_cast<size_t>(C - 1)].chi2)) << C;
    EXPECT_EQ(finals[static_cast<size_t>(C - 1)].C, C);
  }
}

TEST(CalcFinalStatsTest, TraceEntropyAndDegreesOfFreedom) {
  std::vector<FinalStatsRecord> finals;
  Analyse("ABAABBAB", 4, &finals);
  EXPECT_EQ(finals[0].trM, 2);
  EXPECT_EQ(finals[0].Ht, 1.0f);
  EXPECT_EQ(finals[0].Dl, static_cast<float>(std::exp(1.0)));
  EXPECT_EQ(finals[1].trM, 0);
  EXPECT_EQ(finals[1].Ht, -1.0f);
  EXPECT_EQ(finals[1].Dl, static_cast<float>(std::exp(-1.0)));
  EXPECT_EQ(finals[1].df, 2);
  EXPECT_EQ(finals[2].df, 0);
  EXPECT_EQ(finals[3].nStar, 5);
}

}  // namespace
}  // namespace mirvo
