#include "analysis/pattern_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/class_counter.h"
#include "analysis/exchange_order.h"
#include "base/random.h"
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
  CountPatterns(counter, 1, &list);
  SortList(&list);
  CalcInitStats(&list, "AABABC", 6, 3, &probTable);
  EXPECT_EQ(list.pooledCount, 1);
  EXPECT_FLOAT_EQ(probTable['A' - 'A'], 0.5f);
  EXPECT_FLOAT_EQ(probTable['C' - 'A'], 1.0f / 6);

  CountPatterns(counter, 2, &list);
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

namespace mirvo {
namespace {

// Series with many long repeated patterns, whose expected counts underflow:
// a random block repeated, a period, and the Fibonacci word.
std::vector<std::string> RepetitiveSeries() {
  std::vector<std::string> series;
  SplitMix64 rng(7);
  std::string block;
  for (int i = 0; i < 300; ++i) block.push_back(static_cast<char>('A' + rng.Below(26)));
  series.push_back(block + block + block);
  std::string period;
  for (int i = 0; i < 900; ++i) period.push_back("ABCAB"[i % 5]);
  series.push_back(period);
  std::string a = "A", b = "AB";
  while (b.size() < 900) {
    const std::string next = b + a;
    a = b;
    b = next;
  }
  series.push_back(b.substr(0, 900));
  return series;
}

TEST(CalcInitStatsTest, SameBitsAsOnePatternAtATime) {
  // The literal computation: W times the code probabilities, rounded to
  // float after every step; where that is 0, ln W plus the logs in order.
  for (const std::string& codes : RepetitiveSeries()) {
    const int N = static_cast<int>(codes.size());
    std::vector<PatternList> lists;
    AnalyseSeries(codes, 0, N / 2, [&](const PatternList& list, const FinalStatsRecord&) {
      lists.push_back(list);
    });
    std::array<double, kLetterSlots> p{};
    for (const PatternNode& node : lists[0].records) {
      p[static_cast<size_t>(codes[static_cast<size_t>(node.offset)] - 'A')] = node.prObs;
    }
    int checked = 0;
    for (const PatternList& list : lists) {
      const int W = N - list.length + 1;
      for (const PatternNode& node : list.records) {
        if (node.count == 1 || list.length == 1) continue;
        const std::string_view text = list.Text(node, codes);
        float e = static_cast<float>(W);
        for (const char ch : text) e = static_cast<float>(p[static_cast<size_t>(ch - 'A')] * e);
        float dev;
        if (e != 0) {
          dev = static_cast<float>(node.count * std::log(node.count / static_cast<double>(e)));
        } else {
          double lnE = std::log(static_cast<double>(W));
          for (const char ch : text) lnE += std::log(p[static_cast<size_t>(ch - 'A')]);
          dev = static_cast<float>(node.count * (std::log(static_cast<double>(node.count)) - lnE));
        }
        ASSERT_EQ(node.expFreq, e) << "C = " << list.length << " at " << node.offset;
        ASSERT_EQ(node.sqDev, dev) << "C = " << list.length << " at " << node.offset;
        ++checked;
      }
    }
    EXPECT_GT(checked, 1000);
  }
}

TEST(AnalyseSeriesTest, FinalRowsWithoutTheRecordsSeenOnce) {
  // Lists that are not printed leave out their patterns seen once; the
  // final rows must be bit for bit those of the whole lists.
  std::vector<std::string> series = RepetitiveSeries();
  SplitMix64 rng(3);
  std::string random;
  for (int i = 0; i < 2000; ++i) random.push_back(static_cast<char>('A' + rng.Below(4)));
  series.push_back(random);
  // Codes seen once at length 1: their probabilities come from their records.
  series.push_back(random.substr(0, 500) + "Z" + random.substr(500, 500) + "Y");
  for (const std::string& codes : series) {
    const int c = static_cast<int>(codes.size()) / 2;
    const std::vector<FinalStatsRecord> whole = AnalyseSeries(codes, 4, c, nullptr);
    const std::vector<FinalStatsRecord> lean = AnalyseSeries(codes, 4, c, nullptr, nullptr, 0);
    ASSERT_EQ(whole.size(), lean.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(std::memcmp(&whole[i], &lean[i], sizeof whole[i]), 0) << "C = " << i + 1;
    }
  }
}

}  // namespace
}  // namespace mirvo
