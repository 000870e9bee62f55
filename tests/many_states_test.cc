// Series of more states than letters, coded by state numbers: the same
// results as the letters give for the same series, and statistics that
// match an independent computation.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/markov_order.h"
#include "base/random.h"
#include "analysis/series_analysis.h"
#include "analysis/surrogates.h"
#include "input/code_sequence.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// A sticky chain over `k` letters and the same series as state numbers.
struct Twin {
  std::string letters;
  std::u16string numbers;
};

Twin Sticky(int n, int k, uint64_t seed) {
  SplitMix64 rng(seed);
  Twin t;
  int x = 0;
  for (int i = 0; i < n; ++i) {
    if (rng.Below(5) == 0) x = static_cast<int>(rng.Below(static_cast<uint64_t>(k)));
    t.letters.push_back(kCodeAlphabet[static_cast<size_t>(x)]);
    // Numbered in another order than the letters: only equality matters.
    t.numbers.push_back(static_cast<char16_t>(k - 1 - x));
  }
  return t;
}

// Past 2700 codes both are computed in double, so each number must be the
// same bit for bit whichever way the codes are written: the final rows,
// the -x rows, the Lempel-Ziv count, the Markov fits and the surrogates
// (whose shuffles draw the same permutations).
TEST(ManyStatesTest, LettersAndStateNumbersGiveTheSameResults) {
  const Twin t = Sticky(6000, 5, 3);
  const int K = 5, c = 8;
  std::vector<ExtendedStatsRecord> xl, xn;
  const std::vector<FinalStatsRecord> fl = AnalyseSeries<char>(t.letters, K, c, nullptr, &xl, 2);
  const std::vector<FinalStatsRecord> fn = AnalyseSeries<char16_t>(t.numbers, K, c, nullptr, &xn, 2);
  ASSERT_EQ(fl.size(), fn.size());
  for (size_t i = 0; i < fl.size(); ++i) {
    const std::string at = "C = " + std::to_string(i + 1);
    EXPECT_EQ(fl[i].trM, fn[i].trM) << at;
    EXPECT_EQ(fl[i].df, fn[i].df) << at;
    EXPECT_EQ(fl[i].nStar, fn[i].nStar) << at;
    EXPECT_EQ(fl[i].chi2, fn[i].chi2) << at;
    EXPECT_EQ(fl[i].Hs, fn[i].Hs) << at;
    EXPECT_EQ(fl[i].Ht, fn[i].Ht) << at;
    EXPECT_EQ(xl[i].p, xn[i].p) << at;
    EXPECT_EQ(xl[i].h, xn[i].h) << at;
    EXPECT_EQ(xl[i].E, xn[i].E) << at;
    EXPECT_EQ(xl[i].HsMM, xn[i].HsMM) << at;
    EXPECT_EQ(xl[i].HsNSB, xn[i].HsNSB) << at;
  }
  EXPECT_EQ(CalcLempelZiv<char>(t.letters, K).phrases, CalcLempelZiv<char16_t>(t.numbers, K).phrases);
  EXPECT_EQ(FirstLengthSeenOnce<char>(t.letters, 100), FirstLengthSeenOnce<char16_t>(t.numbers, 100));
  const MarkovOrderSelection ml = SelectMarkovOrder<char>(t.letters, 3, 3);
  const MarkovOrderSelection mn = SelectMarkovOrder<char16_t>(t.numbers, 3, 3);
  ASSERT_EQ(ml.rows.size(), mn.rows.size());
  for (size_t k = 0; k < ml.rows.size(); ++k) EXPECT_EQ(ml.rows[k].logLikelihood, mn.rows[k].logLikelihood);
  for (const int keep : {0, 1}) {
    const SurrogateTests sl = RunSurrogates<char>(t.letters, K, fl, 19, 7, 2, keep);
    const SurrogateTests sn = RunSurrogates<char16_t>(t.numbers, K, fn, 19, 7, 2, keep);
    for (size_t i = 0; i < sl.rows.size(); ++i) {
      EXPECT_EQ(sl.rows[i].pHs, sn.rows[i].pHs) << "keep " << keep << " row " << i;
      EXPECT_EQ(sl.rows[i].pChi2, sn.rows[i].pChi2) << "keep " << keep << " row " << i;
    }
  }
}

// chi^2 and Hs of a series of hundreds of states against the definitions,
// counted in a hash map and summed in long double (cells: every code at
// C = 1 with E = N / K; past it the patterns seen more than once with E =
// W times the code probabilities, and one cell of those seen once).
TEST(ManyStatesTest, StatisticsMatchAnIndependentComputation) {
  SplitMix64 rng(5);
  for (const int n : {1500, 40000}) {
    std::u16string s;
    for (int i = 0; i < n; ++i) {
      s.push_back(static_cast<char16_t>(rng.Below(4) == 0 ? rng.Below(3) : rng.Below(400)));
    }
    std::map<char16_t, long double> prob;
    for (const char16_t ch : s) prob[ch] += 1;
    for (auto& [ch, count] : prob) count /= n;
    const int K = static_cast<int>(prob.size());
    const int c = 3;
    const std::vector<FinalStatsRecord> got = AnalyseSeries<char16_t>(s, K, c, nullptr, nullptr, 1);
    for (int C = 1; C <= c; ++C) {
      const size_t W = static_cast<size_t>(n - C + 1);
      std::unordered_map<std::u16string_view, long double> counts;
      for (size_t i = 0; i < W; ++i) counts[std::u16string_view(s).substr(i, static_cast<size_t>(C))] += 1;
      long double chi2 = 0, Hs = 0, sumE = 0, singles = 0;
      for (const auto& [text, O] : counts) {
        Hs -= O / W * std::log(O / W);
        if (C == 1) {
          chi2 += 2 * O * std::log(O / (static_cast<long double>(n) / K));
        } else if (O > 1) {
          long double E = W;
          for (const char16_t ch : text) E *= prob[ch];
          sumE += E;
          chi2 += 2 * O * std::log(O / E);
        } else {
          singles += 1;
        }
      }
      if (C > 1 && singles > 0) chi2 += 2 * singles * std::log(singles / (W - sumE));
      const FinalStatsRecord& row = got[static_cast<size_t>(C - 1)];
      const std::string at = std::to_string(n) + " codes, C = " + std::to_string(C);
      EXPECT_TRUE(row.wide) << at;
      EXPECT_NEAR(row.chi2, static_cast<double>(chi2), 1e-9 * static_cast<double>(chi2)) << at;
      EXPECT_NEAR(row.Hs, static_cast<double>(Hs), 1e-12 * static_cast<double>(Hs)) << at;
    }
  }
}

// The program on labelled states past the letters: numbered, named in the
// pattern tables by their labels joined with "|", quoted in JSON, and a
// warning when the labels are numbers.
// Names that hold the separator or the escape: "a|b" then "a" and "a" then
// "b|a" would both print a|b|a; written escaped, every text splits back
// into its names.
TEST(ManyStatesTest, PatternTextsSplitBackIntoTheirNames) {
  const std::vector<std::string> names = {"a|b", "a", "b|a", "c\\", "\\|", "plain"};
  const std::u16string states = {0, 1, 2, 3, 4, 5, 1, 0, 3};
  const PatternText text(states, &names);
  // The reading of a text, written here as its definition: '\\' takes the
  // byte after it as it is, an unescaped '|' ends a name.
  const auto split = [](std::string_view t) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\\' && i + 1 < t.size()) {
        parts.back() += t[++i];
      } else if (t[i] == '|') {
        parts.emplace_back();
      } else {
        parts.back() += t[i];
      }
    }
    return parts;
  };
  std::set<std::string> texts;
  std::set<std::u16string> windows;
  for (int C = 1; C <= 3; ++C) {
    for (int at = 0; at + C <= static_cast<int>(states.size()); ++at) {
      const std::string t(text.Of(at, C));
      windows.insert(states.substr(static_cast<size_t>(at), static_cast<size_t>(C)));
      std::vector<std::string> want;
      for (int k = 0; k < C; ++k) want.push_back(names[states[static_cast<size_t>(at + k)]]);
      EXPECT_EQ(split(t), want) << t;
      texts.insert(t);
    }
  }
  EXPECT_EQ(std::string(text.Of(0, 2)), "a\\|b|a");
  EXPECT_EQ(std::string(text.Of(1, 2)), "a|b\\|a");
  EXPECT_EQ(std::string(text.Of(3, 2)), "c\\\\|\\\\\\|");
  EXPECT_EQ(std::string(text.Of(5, 1)), "plain");  // names without either as they are
  // Distinct patterns have distinct texts.
  EXPECT_EQ(texts.size(), windows.size());
}

TEST(ManyStatesTest, WholeRuns) {
  std::string words, numbers;
  for (int i = 0; i < 120; ++i) {
    words += "w" + std::to_string(i % 60) + (i == 5 ? "\"q" : "") + "\n";
    numbers += std::to_string(i % 60 + 1000) + "\n";
  }
  const testing::RunResult text = testing::RunOnContent(words, {"-tokens", "-c", "2", "-p", "2"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("the number of distinct values is 61."), std::string::npos) << text.out;
  // w0 w1 ... w59 twice over (w5 once as w5"q): "w0|w1" is seen twice.
  EXPECT_NE(text.out.find("\nw0|w1                -     2 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  w59                                  -   "), std::string::npos) << text.out;
  const testing::RunResult json = testing::RunOnContent(words, {"-tokens", "-c", "2", "-p", "2", "-json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"text\":\"w4|w5\\\"q\",\"rep\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"token\":\"w59\",\"code\":null,"), std::string::npos) << json.out;
  EXPECT_EQ(text.err.find("warning"), std::string::npos) << text.err;
  const testing::RunResult measured = testing::RunOnContent(numbers, {"-tokens", "-c", "2"});
  ASSERT_EQ(measured.status, 0) << measured.err;
  EXPECT_NE(measured.err.find("MIRVO warning: the 60 states look like measured values"),
            std::string::npos)
      << measured.err;
}

}  // namespace
}  // namespace mirvo
