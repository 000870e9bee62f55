// The statistics of -x against published reference values and hand
// calculation.
#include "analysis/extended_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "analysis/random.h"
#include "analysis/series_analysis.h"

namespace mirvo {
namespace {

// The final and extended rows of `codes` up to length c.
std::vector<ExtendedStatsRecord> Extended(const std::string& codes, int K, int c,
                                          std::vector<FinalStatsRecord>* finals = nullptr) {
  std::vector<ExtendedStatsRecord> extended;
  std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, K, c, nullptr, &extended);
  if (finals) *finals = rows;
  return extended;
}

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(ChiSquareTailTest, ReferenceValues) {
  struct Case {
    const char* name;
    double chi2;
    int df;
    double p;
    double relativeError;
  };
  const Case cases[] = {
      {"6.518384096 on 6", 6.518384096, 6, 0.367687683403, 1e-11},
      // Far below the double epsilon: 1 - P would give 0 here.
      {"1083.052 on 9", 1083.052, 9, 2.104e-227, 5e-4},
      // df = 2 is an exponential law: Q(1, x/2) = exp(-x/2).
      {"4 on 2", 4, 2, 0.1353352832366127, 1e-14},
      {"0 is the centre of every law", 0, 5, 1, 0},
      {"an infinite chi^2 (a cell without chance)", INFINITY, 3, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ChiSquareTail(c.chi2, c.df), c.p, c.p * c.relativeError) << c.name;
  }
}

// log10 Q(df/2, x/2) from formulas that share nothing with the program's:
// for even df = 2m the tail is the Poisson sum e^-y sum_{k<m} y^k / k!
// (y = x/2, Abramowitz and Stegun 26.4.21), summed in the log domain; for
// odd df the asymptotic series Gamma(a, y) ~ y^(a-1) e^-y sum_k
// (a-1)...(a-k) / y^k (A&S 6.5.32), whose error is below its first
// omitted term, negligible for y >> a.
double Log10TailOracle(double chi2, int df) {
  const double y = chi2 / 2;
  double lnQ;
  if (df % 2 == 0) {
    const int m = df / 2;
    std::vector<double> logs;
    for (int k = 0; k < m; ++k) logs.push_back(k * std::log(y) - std::lgamma(k + 1.0));
    const double top = *std::max_element(logs.begin(), logs.end());
    double sum = 0;
    for (const double l : logs) sum += std::exp(l - top);
    lnQ = -y + top + std::log(sum);
  } else {
    const double a = df / 2.0;
    double term = 1, sum = 1;
    for (int k = 1; k < 30; ++k) {
      term *= (a - k) / y;
      sum += term;
    }
    lnQ = (a - 1) * std::log(y) - y + std::log(sum) - std::lgamma(a);
  }
  return lnQ / std::log(10.0);
}

TEST(ChiSquareTailTest, Log10KeepsTailsBelowTheSmallestDouble) {
  struct Case {
    double chi2;
    int df;
  };
  // The first has p = 10^-2166.6 (the value of a real -x row); the others
  // span tails from just below the double range to far below it, and a
  // few inside it, where log10 of p itself must come out.
  const Case cases[] = {{9968, 1}, {1500, 1}, {2000, 4}, {3000, 7}, {5000, 10}, {1600, 51},
                        {40000, 100}, {120, 2}, {200, 6}, {300, 3}};
  for (const Case& c : cases) {
    const double want = Log10TailOracle(c.chi2, c.df);
    const double got = ChiSquareLog10Tail(c.chi2, c.df);
    EXPECT_NEAR(got, want, 1e-9 * std::fabs(want)) << c.chi2 << " on " << c.df;
    if (want > -300) {
      EXPECT_NEAR(std::log10(ChiSquareTail(c.chi2, c.df)), got, 1e-9 * std::fabs(want));
    }
  }
  EXPECT_NEAR(ChiSquareLog10Tail(9968, 1), -2166.6, 0.05);
  EXPECT_EQ(ChiSquareLog10Tail(0, 3), 0);
  EXPECT_EQ(ChiSquareLog10Tail(INFINITY, 3), -INFINITY);
}

TEST(BlockEntropiesTest, ReferenceValues) {
  struct Case {
    const char* name;
    std::vector<int32_t> counts;
    double Hs, HsMM, HsCS;
  };
  const Case cases[] = {
      {"counts 4 2 3 2 4 2 1 1",
       {4, 2, 3, 2, 4, 2, 1, 1},
       1.96838240873,
       2.15259293504,
       2.20113710128},
      // All seen once: f1 = n is taken as n - 1, coverage 1/4, pa = 1/16:
      // 4 (1/16) ln 16 / (1 - (15/16)^4) = 3.04648.
      {"every pattern seen once", {1, 1, 1, 1}, 1.38629436112, 1.76129436112, 3.04648203509},
      {"one pattern", {7}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const BlockEntropies b = CalcBlockEntropies(c.counts);
    EXPECT_NEAR(b.Hs, c.Hs, 1e-10) << c.name;
    EXPECT_NEAR(b.HsMM, c.HsMM, 1e-10) << c.name;
    EXPECT_NEAR(b.HsCS, c.HsCS, 1e-10) << c.name;
  }
}

TEST(EntropyRateTest, ReferenceSeries) {
  struct Case {
    const char* name;
    std::string codes;
    int C;
    double h;  // bits
    double tolerance;
  };
  const Case cases[] = {
      // At C = 3 the prefixes are the first two codes of the 7 windows, not
      // all 8 windows of length 2.
      {"AABBBBAAA at C = 3", "AABBBBAAA", 3, 0.679270, 5e-7},
      // At C = 1 the entropy of the codes: 5 A and 4 B.
      {"AABBBBAAA at C = 1", "AABBBBAAA", 1, 0.991076059838, 1e-11},
      // Pairs of AABB: after A comes A or B as often, so 1 bit at C = 2.
      {"AABB repeated at C = 2", Repeat("AABB", 100), 2, 1, 1e-4},
  };
  for (const Case& c : cases) {
    const std::vector<ExtendedStatsRecord> x = Extended(c.codes, 2, c.C);
    EXPECT_EQ(x.at(static_cast<size_t>(c.C - 1)).C, c.C) << c.name;
    EXPECT_NEAR(x.at(static_cast<size_t>(c.C - 1)).h, c.h, c.tolerance) << c.name;
  }
}

TEST(EntropyRateTest, PeriodicSeriesHasNoRateAndTwoBitsOfExcess) {
  // AABB repeated: from C = 3 on the last C - 1 codes fix the next one, so
  // h = 0 exactly and E = Hs / ln 2, the entropy of the four phases, 2 bits.
  // With N = 402 the 400 windows of C = 3 hold each phase exactly 100
  // times; at other lengths the phases differ by at most one window.
  const std::vector<ExtendedStatsRecord> x = Extended(Repeat("AABB", 100) + "AA", 2, 12);
  for (int C = 3; C <= 12; ++C) {
    const ExtendedStatsRecord& r = x.at(static_cast<size_t>(C - 1));
    EXPECT_EQ(r.h, 0) << "C = " << C;
    EXPECT_NEAR(r.E, 2, C == 3 ? 1e-12 : 1e-4) << "C = " << C;
  }
}

// The entropy rate by its definition: the conditional entropy of the code
// after each window of C - 1 codes, over the N - C + 1 windows of length C,
// from plain maps of the patterns and their prefixes.
double ConditionalEntropyBits(const std::string& codes, int C) {
  std::map<std::string, double> patterns, prefixes;
  const size_t windows = codes.size() - static_cast<size_t>(C) + 1;
  for (size_t j = 0; j < windows; ++j) {
    patterns[codes.substr(j, static_cast<size_t>(C))] += 1;
    prefixes[codes.substr(j, static_cast<size_t>(C) - 1)] += 1;
  }
  // In long double: a long series' sum of plain doubles would carry more
  // error than the program's compensated sums.
  long double h = 0;
  for (const auto& [w, n] : patterns) {
    h -= static_cast<long double>(n) / static_cast<long double>(windows) *
         std::log2(static_cast<long double>(n) / static_cast<long double>(prefixes[w.substr(0, w.size() - 1)]));
  }
  return static_cast<double>(h);
}

TEST(EntropyRateTest, SameAsTheConditionalEntropyWithListsOrWithout) {
  struct Case {
    const char* name;
    std::string codes;
    int K;
    int longest = 14;
  };
  std::string random, tail, long_;
  SplitMix64 rng(5);
  for (int i = 0; i < 4000; ++i) random += "ACGT"[rng.Below(4)];
  // The last windows recur: their prefixes lose a window at every length.
  for (int i = 0; i < 3000; ++i) tail += "AB"[rng.Below(2)];
  tail += Repeat("AB", 20);
  // Long enough for each length's row to be computed beside the counting
  // of the next, each from its own counts and those of the length before.
  for (int i = 0; i < 300000; ++i) long_ += "ACGT"[rng.Below(4)];
  const Case cases[] = {
      {"4000 random codes of 4 states", random, 4},
      {"random ending in a run of AB", tail, 2},
      {"AABBBBAAA", "AABBBBAAA", 2},
      {"300000 random codes of 4 states", long_, 4, 9},
  };
  for (const Case& c : cases) {
    const int longest = std::min<int>(c.longest, static_cast<int>(c.codes.size()) - 1);
    std::vector<double> expectedAt(static_cast<size_t>(longest) + 1, 0);
    for (int C = 2; C <= longest; ++C) expectedAt[static_cast<size_t>(C)] = ConditionalEntropyBits(c.codes, C);
    for (const int exactUpTo : {INT_MAX, 1}) {
      std::vector<ExtendedStatsRecord> x;
      AnalyseSeries(c.codes, c.K, longest, nullptr, &x, exactUpTo);
      ASSERT_EQ(x.size(), static_cast<size_t>(longest)) << c.name;
      for (int C = 2; C <= longest; ++C) {
        const double expected = expectedAt[static_cast<size_t>(C)];
        EXPECT_EQ(x.at(static_cast<size_t>(C - 1)).C, C) << c.name;
        EXPECT_NEAR(x.at(static_cast<size_t>(C - 1)).h, expected, 1e-12 * std::max(1.0, expected))
            << c.name << ", C = " << C << (exactUpTo == 1 ? ", no lists" : ", lists");
      }
    }
  }
}

TEST(ExtendedStatsTest, PValueOfEachFinalRow) {
  // ABAABBAB: chi^2 1.530 on df 2 at C = 2 (p = exp(-chi^2 / 2)), a single
  // cell from C = 3 on (df = 0, no p). At C = 1 E is 0 by definition.
  std::vector<FinalStatsRecord> finals;
  const std::vector<ExtendedStatsRecord> x = Extended("ABAABBAB", 2, 4, &finals);
  ASSERT_EQ(x.size(), 4u);
  ASSERT_TRUE(x[1].p);
  EXPECT_NEAR(*x[1].p, std::exp(-1.5296414 / 2), 1e-7);
  EXPECT_FALSE(x[2].p);
  EXPECT_FALSE(x[3].p);
  EXPECT_EQ(x[0].E, 0);
}

TEST(LempelZivTest, ReferenceSeries) {
  struct Case {
    const char* codes;
    int K;
    int phrases;
    double normalized;  // NaN: none
  };
  const Case cases[] = {
      // B | A | AB | BBBA | BBAA | AABA: 6 log2(16) / 16 = 1.5.
      {"BAABBBBABBAAAABA", 2, 6, 1.5},
      {"ABABBABAAABBABBBAABA", 2, 7, 7 * std::log2(20.0) / 20},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 26, 1},
      {"A", 1, 1, NAN},
      {"AAAA", 1, 2, NAN},
      {"", 0, 0, NAN},
  };
  for (const Case& c : cases) {
    const LempelZivComplexity lz = CalcLempelZiv(c.codes, c.K);
    EXPECT_EQ(lz.phrases, c.phrases) << '"' << c.codes << '"';
    if (std::isnan(c.normalized)) {
      EXPECT_FALSE(lz.normalized) << '"' << c.codes << '"';
    } else {
      ASSERT_TRUE(lz.normalized) << '"' << c.codes << '"';
      EXPECT_NEAR(*lz.normalized, c.normalized, 1e-12) << '"' << c.codes << '"';
    }
  }
}

}  // namespace
}  // namespace mirvo
