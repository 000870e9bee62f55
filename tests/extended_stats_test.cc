// The statistics of -x against published reference values and hand
// calculation.
#include "analysis/extended_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "analysis/series_analysis.h"
#include "reference.h"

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

// The laws of i.i.d. codes of the calibration tests.
struct IidLaw {
  const char* name;
  std::vector<double> weights;
  bool uniform;
};
std::vector<IidLaw> IidLaws() {
  return {{"uniform 4", {1, 1, 1, 1}, true},
          {"skewed 4", {1, 0.3, 0.09, 0.027}, false},
          {"uniform 10", std::vector<double>(10, 1), true},
          {"skewed 10", {1, 0.7, 0.49, 0.343, 0.24, 0.168, 0.118, 0.082, 0.058, 0.04}, false}};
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
  // ABAABBAB. At C = 1 the tail of the final row's chi^2 (0 on df 1: p =
  // 1). At C = 2 the likelihood-ratio test of an order-1 chain: windows AB
  // 3, BA 2, AA 1, BB 1 (M = 7), contexts A 4 and B 3, last codes B 4 and A
  // 3, G = 2 (3 ln(3 7/16) + 2 ln(2 7/9) + 2 ln(7/12)), by Williams'
  // correction over q = 1 + (7 (1/4 + 1/3) - 1)^2 / (6 7), on 1 df, whose
  // tail is erfc(sqrt(G / 2)). From C = 3 on every context of C - 1 codes is
  // seen at most twice: a p, on (K - 1)(K^(C-1) - 1) df, marked sparse.
  std::vector<FinalStatsRecord> finals;
  const std::vector<ExtendedStatsRecord> x = Extended("ABAABBAB", 2, 4, &finals);
  ASSERT_EQ(x.size(), 4u);
  ASSERT_TRUE(x[0].p);
  EXPECT_NEAR(*x[0].p, ChiSquareTail(finals[0].chi2, 1), 1e-15);
  const double q = 1 + (7 * (1.0 / 4 + 1.0 / 3) - 1) * (7 * (1.0 / 4 + 1.0 / 3) - 1) / 42;
  const double G =
      2 * (3 * std::log(21.0 / 16) + 2 * std::log(14.0 / 9) + 2 * std::log(7.0 / 12)) / q;
  ASSERT_TRUE(x[1].p);
  EXPECT_NEAR(*x[1].p, std::erfc(std::sqrt(G / 2)), 1e-14);
  EXPECT_NEAR(*x[1].log10p, std::log10(std::erfc(std::sqrt(G / 2))), 1e-13);
  EXPECT_TRUE(x[2].p && x[2].sparse);
  EXPECT_TRUE(x[3].sparse);
  EXPECT_EQ(x[0].E, 0);
}

// The chain test against a plain computation of G (with Williams'
// correction) from maps of the windows, their contexts and last codes, over the lengths of random series with
// memory and without, and its sparse mark against Cochran's rule counted
// cell by cell over every context of C - 1 codes.
TEST(ExtendedStatsTest, ChainTestAgainstMaps) {
  SplitMix64 rng(31);
  for (const int K : {2, 3, 5}) {
    for (const int n : {40, 500, 3000, 20000}) {
      std::string codes;
      int x = 0;
      for (int i = 0; i < n; ++i) {
        if (rng.Below(3) != 0) x = static_cast<int>(rng.Below(static_cast<uint64_t>(K)));
        codes.push_back(static_cast<char>('A' + x));
      }
      const std::vector<ExtendedStatsRecord> rows = Extended(codes, K, 6);
      for (int C = 2; C <= 6; ++C) {
        std::map<std::string, double> w, v, a;
        for (int i = 0; i + C <= n; ++i) {
          const std::string window = codes.substr(static_cast<size_t>(i), static_cast<size_t>(C));
          ++w[window];
          ++v[window.substr(0, static_cast<size_t>(C - 1))];
          ++a[window.substr(static_cast<size_t>(C - 1))];
        }
        const double M = n - C + 1;
        long double G = 0;
        for (const auto& [window, count] : w) {
          G += count * std::log(count * M / (v[window.substr(0, static_cast<size_t>(C - 1))] *
                                             a[window.substr(static_cast<size_t>(C - 1))]));
        }
        // Williams' correction, from the margins.
        double inverseRows = 0, inverseColumns = 0;
        for (const auto& [context, count] : v) inverseRows += 1 / count;
        for (const auto& [code, count] : a) inverseColumns += 1 / count;
        const double q = 1 + (M * inverseRows - 1) * (M * inverseColumns - 1) /
                                 (6 * M * static_cast<double>(v.size() - 1) *
                                  static_cast<double>(a.size() - 1));
        G *= 2 / q;
        const double df = (K - 1) * (std::pow(K, C - 1) - 1);
        const ExtendedStatsRecord& r = rows[static_cast<size_t>(C - 1)];
        const std::string name = "K " + std::to_string(K) + " n " + std::to_string(n) + " C " +
                                 std::to_string(C);
        ASSERT_TRUE(r.p) << name;
        EXPECT_NEAR(*r.p, ChiSquareTail(static_cast<double>(G), df), 1e-9) << name;
        // Cochran, cell by cell: every context by every code.
        bool sparse = static_cast<double>(v.size()) < std::pow(K, C - 1) ||
                      static_cast<int>(a.size()) < K;
        int thin = 0;
        for (const auto& [context, nv] : v) {
          for (const auto& [code, ma] : a) {
            const double expected = nv * ma / M;
            sparse = sparse || expected < 1;
            thin += expected < 5;
          }
        }
        sparse = sparse || thin > 0.2 * static_cast<double>(v.size() * a.size());
        EXPECT_EQ(r.sparse, sparse) << name;
      }
    }
  }
}

// On i.i.d. codes, uniform and skewed, over 4 and 10 letters, the rows that
// are not sparse reject at 5% in 2-8% of 600 series of 2700 codes at every
// length (C = 1, whose null is equally likely codes, on the uniform ones
// only): overlapping windows do not bend G's chi-square law, as they do the
// final row's chi^2 (whose mean is K^C - 1 - C(K - 1), Good 1953). Lengths
// with fewer than 100 dense rows are not judged; 10^5 codes are in the
// slow tests.
TEST(ExtendedStatsTest, ChainTestHoldsItsLevelOnIndependentCodes) {
  for (const IidLaw& law : IidLaws()) {
    const testing::Rejections r = testing::ChainTestRejections(law.weights, 2700, 600, 5, 4242);
    for (size_t C = law.uniform ? 1 : 2; C <= r.tested.size(); ++C) {
      const int tested = r.tested[C - 1];
      if (tested < 100) continue;
      const double share = static_cast<double>(r.rejected[C - 1]) / tested;
      EXPECT_GE(share, 0.02) << law.name << " C " << C << " of " << tested;
      EXPECT_LE(share, 0.08) << law.name << " C " << C << " of " << tested;
    }
  }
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
