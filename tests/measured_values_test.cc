// Measured values turned into states: ordinal patterns against hand-worked
// cases and published values, bins with ties, and the reading of numbers.
#include "input/measured_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/permutation_entropy.h"
#include "base/random.h"
#include "base/error.h"
#include "run/option_rules.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// The state names of the series, event by event.
std::vector<std::string> States(const std::vector<double>& values, const Symbolization& how,
                                SymbolizationReport* report = nullptr) {
  CodeSequence seq;
  std::vector<TokenState> states;
  SymbolizationReport own;
  SymbolizeValues(values, how, 1'000'000'000, &seq, &states, report ? report : &own);
  std::vector<std::string> names;
  for (const char code : seq.codes) {
    for (const TokenState& s : states) {
      if (s.code == code) names.push_back(s.token);
    }
  }
  return names;
}

Symbolization Ordinal(int m, int d) {
  Symbolization how;
  how.ordinal = m;
  how.delay = d;
  return how;
}

Symbolization Bins(int n, bool width) {
  Symbolization how;
  how.bins = n;
  how.widthBins = width;
  return how;
}

TEST(OrdinalPatternsTest, ByHand) {
  struct Case {
    const char* name;
    std::vector<double> values;
    int m, d;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      // (4, 7, 9): 012; (7, 9, 10): 012; (9, 10, 6): the smallest is the
      // third, then the first, then the second: 201; (10, 6, 11): 102;
      // (6, 11, 3): 201.
      {"m 3", {4, 7, 9, 10, 6, 11, 3}, 3, 1, {"012", "012", "201", "102", "201"}},
      // Values two apart: (4, 9, 6) 021, (7, 10, 11) 012, (9, 6, 3) 210.
      {"m 3, delay 2", {4, 7, 9, 10, 6, 11, 3}, 3, 2, {"021", "012", "210"}},
      {"m 2 up and down", {1, 2, 1.5, 1.5, 0}, 2, 1, {"01", "10", "01", "10"}},
      // Ties: the earlier value counts as smaller.
      {"ties", {5, 5, 5, 1}, 3, 1, {"012", "201"}},
      {"m 4", {3, 1, 4, 1, 5}, 4, 1, {"1302", "0213"}},
      {"shorter than a pattern", {1, 2}, 3, 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(States(c.values, Ordinal(c.m, c.d)), c.states) << c.name;
  }
}

TEST(OrdinalPatternsTest, PublishedValues) {
  // Permutation entropy of (4, 7, 9, 10, 6, 11, 3) with patterns of 2
  // values, normalised, in bits: 0.9182958340544896 (the documentation of
  // ordpy, Pessa and Ribeiro 2021); four rises and two falls, H(2/3, 1/3).
  SymbolizationReport report;
  const std::vector<std::string> s = States({4, 7, 9, 10, 6, 11, 3}, Ordinal(2, 1), &report);
  const int64_t up = std::count(s.begin(), s.end(), "01");
  const PermutationEntropy pe = CalcPermutationEntropy(
      std::vector<int64_t>{up, static_cast<int64_t>(s.size()) - up}, 2, 1, report.possible);
  EXPECT_NEAR(pe.normalized, 0.9182958340544896, 1e-15);
  EXPECT_EQ(pe.unseen, 0);
  // Six windows are too few to call a pattern of 2 forbidden (5 x 2! = 10).
  EXPECT_FALSE(pe.forbidden);
  struct Known {
    int64_t windows, possible;
    bool known;
  };
  for (const Known& k : {Known{9, 2, false}, Known{10, 2, true}, Known{29, 6, false},
                         Known{30, 6, true}, Known{600, 120, true}, Known{2000, 5040, false}}) {
    EXPECT_EQ(ForbiddenKnown(k.windows, k.possible), k.known) << k.windows << " of " << k.possible;
  }

  // The logistic map x -> 4x(1 - x), patterns of 3 values: as a set the six
  // probabilities are 1/3, 1/15, 4/15, 2/15, 1/5 and 0 (the decreasing
  // pattern 210 never occurs; Amigo, Zambrano and Sanjuan 2007, Europhys.
  // Lett. 79:50001).
  std::vector<double> x(1'000'000);
  x[0] = 0.1234;
  for (size_t i = 1; i < x.size(); ++i) x[i] = 4 * x[i - 1] * (1 - x[i - 1]);
  CodeSequence seq;
  std::vector<TokenState> states;
  SymbolizeValues(x, Ordinal(3, 1), 1'000'000'000, &seq, &states, &report);
  EXPECT_EQ(report.possible, 6);
  EXPECT_EQ(report.occurring, 5);
  std::vector<double> got;
  for (const TokenState& st : states) got.push_back(static_cast<double>(st.count) / seq.N());
  got.push_back(0);
  std::sort(got.begin(), got.end());
  const std::vector<double> want = {0, 1.0 / 15, 2.0 / 15, 1.0 / 5, 4.0 / 15, 1.0 / 3};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.005) << i;
  for (const TokenState& st : states) EXPECT_NE(st.token, "210");
  // 999998 windows are plenty to call the pattern never seen forbidden.
  std::vector<int64_t> counts;
  for (const TokenState& st : states) counts.push_back(st.count);
  const PermutationEntropy logistic = CalcPermutationEntropy(counts, 3, 1, report.possible);
  EXPECT_EQ(logistic.unseen, 1);
  EXPECT_EQ(logistic.forbidden, 1);
}

// The fast coder of the surrogates codes every window as SymbolizeValues
// names it: the same partition of the windows into patterns, in the same
// order of first appearance, ties (rounded values) included.
TEST(OrdinalPatternsTest, TheFastCoderAgreesWithTheNames) {
  SplitMix64 rng(2024);
  for (int m = 2; m <= 7; ++m) {
    for (const int d : {1, 2, 3}) {
      std::vector<double> values(400);
      // Few distinct values: many ties.
      for (double& v : values) v = static_cast<double>(rng.Next() % 6);
      std::u16string codes;
      OrdinalCoder coder(m, d);
      const int K = coder.Encode<char16_t>(values, &codes);
      CodeSequence seq;
      std::vector<TokenState> states;
      SymbolizationReport report;
      SymbolizeValues(values, Ordinal(m, d), 1'000'000, &seq, &states, &report);
      ASSERT_EQ(K, seq.K) << "m " << m << " d " << d;
      ASSERT_EQ(static_cast<int>(codes.size()), seq.N()) << "m " << m << " d " << d;
      for (size_t t = 0; t < codes.size(); ++t) {
        const size_t named = seq.manyStates ? seq.states[t] : kCodeAlphabet.find(seq.codes[t]);
        ASSERT_EQ(static_cast<size_t>(codes[t]), named) << "m " << m << " d " << d << " t " << t;
      }
      if (m <= 4) {
        std::string letters;
        EXPECT_EQ(coder.Encode<char>(values, &letters), K);
        EXPECT_EQ(letters, seq.codes) << "m " << m << " d " << d;
      }
    }
  }
}

// The weighted and amplitude-aware entropies of 4 7 9 10 6 11 3 (m = 3),
// by hand. Windows and patterns: (4,7,9) 012, (7,9,10) 012, (9,10,6) 201,
// (10,6,11) 102, (6,11,3) 201. Population variances: 38/9, 14/9, 26/9,
// 42/9, 98/9, in all 218/9, so the shares are 52/218 (012), 124/218 (201)
// and 42/218 (102). Amplitudes with A = 0.5: (1/6) sum |x| + (1/4) sum
// |steps| = 20/6 + 5/4, 26/6 + 3/4, 25/6 + 5/4, 27/6 + 9/4, 20/6 + 13/4.
TEST(PermutationEntropyTest, WeightedAndAmplitudeAwareByHand) {
  const std::vector<double> x = {4, 7, 9, 10, 6, 11, 3};
  const std::vector<int32_t> patterns = {0, 0, 1, 2, 1};
  const auto entropy = [](const std::vector<double>& w) {
    double all = 0, h = 0;
    for (const double v : w) all += v;
    for (const double v : w) h -= v / all * std::log(v / all);
    return h;
  };
  const double wpe = entropy({52.0 / 9, 124.0 / 9, 42.0 / 9});
  const double a[] = {20.0 / 6 + 5.0 / 4, 26.0 / 6 + 3.0 / 4, 25.0 / 6 + 5.0 / 4,
                      27.0 / 6 + 9.0 / 4, 20.0 / 6 + 13.0 / 4};
  const double aape = entropy({a[0] + a[1], a[2] + a[4], a[3]});
  // A = 1: the mean absolute values alone.
  const double aape1 = entropy({(20.0 + 26.0) / 3, (25.0 + 20.0) / 3, 27.0 / 3});
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<int32_t> patterns;
    double A;
    std::optional<double> weighted, amplitudeAware;
    int64_t tied;
  };
  const Case cases[] = {
      {"the series above", x, patterns, 0.5, wpe, aape, 0},
      {"A = 1", x, patterns, 1, wpe, aape1, 0},
      // Flat windows weigh nothing: no weighted entropy; their amplitude
      // still counts (|5| each).
      {"a constant series", {5, 5, 5, 5}, {0, 0}, 0.5, std::nullopt, 0.0, 2},
      {"zeros", {0, 0, 0}, {0}, 0.5, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    PermutationEntropy pe;
    pe.m = 3;
    pe.delay = 1;
    AddWeightedEntropies(c.values, c.patterns, 3, c.A, &pe);
    ASSERT_EQ(pe.weighted.has_value(), c.weighted.has_value()) << c.name;
    if (c.weighted) {
      EXPECT_NEAR(pe.weighted->H, *c.weighted, 1e-14) << c.name;
      EXPECT_NEAR(pe.weighted->normalized, *c.weighted / std::log(6.0), 1e-14) << c.name;
    }
    ASSERT_EQ(pe.amplitudeAware.has_value(), c.amplitudeAware.has_value()) << c.name;
    if (c.amplitudeAware) {
      EXPECT_NEAR(pe.amplitudeAware->H, *c.amplitudeAware, 1e-14) << c.name;
    }
    EXPECT_EQ(pe.tiedWindows, c.tied) << c.name;
    EXPECT_EQ(pe.windows, static_cast<int64_t>(c.patterns.size())) << c.name;
  }
  EXPECT_NEAR(wpe, 0.980084, 1e-6);  // the value the report prints for it
}

// Ties broken at random: every value a rank of its own, equal values in a
// random order that the seed decides, unequal ones in their order.
TEST(PermutationEntropyTest, RanksBreakingTies) {
  const std::vector<double> values = {2, 1, 2, 2, 0, 1, 2};
  std::set<std::vector<double>> seen;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const std::vector<double> r = RanksBreakingTies(values, seed);
    EXPECT_EQ(r, RanksBreakingTies(values, seed));
    std::vector<double> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<double>(i));
    for (size_t i = 0; i < values.size(); ++i) {
      for (size_t j = 0; j < values.size(); ++j) {
        if (values[i] < values[j]) {
          EXPECT_LT(r[i], r[j]);
        }
      }
    }
    seen.insert(r);
  }
  // 4! orders of the 2s times 2! of the 1s: all 48 appear in 200 seeds.
  EXPECT_EQ(seen.size(), 48u);
}

TEST(BinsTest, EdgesAndTies) {
  struct Case {
    const char* name;
    std::vector<double> values;
    Symbolization how;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      // Sorted 1 1 1 2 2 3 9 9 9 9: edges s[3] = 2 and s[6] = 9; a value
      // at an edge goes above it.
      {"quantile bins with ties", {9, 1, 2, 9, 1, 3, 9, 2, 1, 9}, Bins(3, false),
       {"[9,9]", "[1,2)", "[2,9)", "[9,9]", "[1,2)", "[2,9)", "[9,9]", "[2,9)", "[1,2)", "[9,9]"}},
      {"equal counts", {4, 3, 2, 1}, Bins(2, false), {"[3,4]", "[3,4]", "[1,3)", "[1,3)"}},
      // Every edge is 5: all values above them, one state.
      {"a constant series", {5, 5, 5}, Bins(4, false), {"[5,5]", "[5,5]", "[5,5]"}},
      // -0 and 0 at an edge are one edge, named 0, whichever is picked.
      {"signed zeros at the edge", {-1, -0.0, 0.0, -0.0, 0.0, 1}, Bins(2, false),
       {"[-1,0)", "[0,1]", "[0,1]", "[0,1]", "[0,1]", "[0,1]"}},
      {"a constant series, width", {5, 5}, Bins(3, true), {"[5,5]", "[5,5]"}},
      // [0, 10] in parts of 2.5; the maximum in the last.
      {"width bins", {0, 2.5, 4.9, 5, 10}, Bins(4, true),
       {"[0,2.5)", "[2.5,5)", "[2.5,5)", "[5,7.5)", "[7.5,10]"}},
      // Edges six digits cannot tell apart still name distinct bins.
      {"a narrow spread", {1.0000001, 1.0000002, 1.0000003, 1.0000004, 1.0000005, 1.0000006},
       Bins(3, false),
       {"[1.0000001,1.0000003)", "[1.0000001,1.0000003)", "[1.0000003,1.0000005)",
        "[1.0000003,1.0000005)", "[1.0000005,1.0000006]", "[1.0000005,1.0000006]"}},
      // A range wider than the largest double.
      {"width bins over the whole range", {1e308, -1e308, 0, 5}, Bins(2, true),
       {"[0,1e+308]", "[-1e+308,0)", "[0,1e+308]", "[0,1e+308]"}},
      // Tenths of [-2, 3] are halves: edges -1.5, -1, ..., 2.5 exactly, so
      // 0 and 2 open their bins (not 2.2e-16 and 2.0000000000000004).
      {"round edges", {-2, 3, 0, 2}, Bins(10, true),
       {"[-2,-1.5)", "[2.5,3]", "[0,0.5)", "[2,2.5)"}},
      // Two ulps of range in ten parts: the edges round onto 1, 1 + u and
      // 1 + 2u; only 1 + u lies inside, so two bins, neither empty.
      {"values ulps apart", {1, 1.0000000000000002, 1.0000000000000004}, Bins(10, true),
       {"[1,1.0000000000000002)", "[1.0000000000000002,1.0000000000000004]",
        "[1.0000000000000002,1.0000000000000004]"}},
      // A subnormal width has no fractions of its own: one bin.
      {"a subnormal width", {0, 5e-324, 1e-323}, Bins(3, true),
       {"[0,1e-323]", "[0,1e-323]", "[0,1e-323]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(States(c.values, c.how), c.states) << c.name;
}

// Whatever the values, each lies in the range its bin's name states, and no
// named range is empty: [lo,hi) with lo <= x < hi, the last [lo,hi] with
// lo <= x <= hi, and lo < hi unless all values are one.
TEST(BinsTest, EveryValueLiesInItsNamedRange) {
  SplitMix64 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> values(1 + rng.Next() % 40);
    const double base = std::ldexp(static_cast<double>(rng.Next() >> 11), -52) *
                        std::pow(10.0, static_cast<int>(rng.Next() % 40) - 20);
    for (double& v : values) {
      // Clusters a few ulps apart, spreads of many orders, negatives.
      const int kind = static_cast<int>(rng.Next() % 3);
      v = kind == 0   ? std::nextafter(base, base + 1 + static_cast<double>(rng.Next() % 4))
          : kind == 1 ? base * static_cast<double>(rng.Next() % 1000)
                      : -base * static_cast<double>(rng.Next() % 7);
    }
    for (const bool width : {true, false}) {
      const int bins = 1 + static_cast<int>(rng.Next() % 12);
      const std::vector<std::string> names = States(values, Bins(bins, width));
      ASSERT_EQ(names.size(), values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        const std::string& name = names[i];
        const size_t comma = name.find(',');
        const double lo = std::strtod(name.c_str() + 1, nullptr);
        const double hi = std::strtod(name.c_str() + comma + 1, nullptr);
        const bool closed = name.back() == ']';
        EXPECT_LE(lo, values[i]) << name << " trial " << trial;
        EXPECT_TRUE(closed ? values[i] <= hi : values[i] < hi) << name << " trial " << trial;
        if (width) {
          EXPECT_TRUE(lo < hi || (closed && lo == hi)) << name;
        }
      }
    }
  }
}

TEST(MeasuredValuesTest, ReadingNumbers) {
  ValueCollector collector(100, false, false);
  // Too small a number is 0, as a double can only hold it.
  for (const char* text : {"1e-3", "-0.5", "+2", "0.8730927344", "7", "1e-400"}) {
    collector.Add(text, 1);
  }
  EXPECT_EQ(collector.Take(), (std::vector<double>{1e-3, -0.5, 2, 0.8730927344, 7, 0}));
  struct Case {
    std::string text;
    std::string detail;
  };
  const Case cases[] = {
      {"NaN", "\"NaN\" on line 4 (use -missing skip to drop such values)."},
      {"1e400", "\"1e400\" on line 4 (use -missing skip to drop such values)."},
      {"inf", "\"inf\" on line 4 (use -missing skip to drop such values)."},
      {"W", "\"W\" on line 4."},
      {"1.5x", "\"1.5x\" on line 4."},
      // One sign only: from_chars would take the minus after the plus.
      {"+-5", "\"+-5\" on line 4."},
      {"-+5", "\"-+5\" on line 4."},
      {"1,5", "\"1,5\" on line 4 (use -decimal comma for a decimal comma)."},
      {"-0,25", "\"-0,25\" on line 4 (use -decimal comma for a decimal comma)."},
      // A field of megabytes is quoted by its start.
      {std::string(1 << 20, 'x'), "\"" + std::string(80, 'x') + "...\" (1048576 bytes) on line 4."},
  };
  for (const Case& c : cases) {
    ValueCollector strict(100, false, false);
    try {
      strict.Add(c.text, 4);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(SpellMentions(e.detail(), Spelling::kCommandLine), c.detail) << c.text;
    }
  }
  // With a decimal comma; a point beside it (a thousands mark) is no number.
  ValueCollector comma(100, false, false, /*decimalComma=*/true);
  for (const char* text : {"0,5", "-1,25", "7", "+3,0e2"}) comma.Add(text, 1);
  EXPECT_EQ(comma.Take(), (std::vector<double>{0.5, -1.25, 7, 300}));
  ValueCollector thousands(100, false, false, true);
  EXPECT_THROW(thousands.Add("1.234,5", 1), FatalError);
  // Integers from 2^53 on are counted: some read as their neighbours.
  ValueCollector big(100, false, false);
  for (const char* text : {"9007199254740991", "1e17", "9007199254740993", "-9007199254740992"}) {
    big.Add(text, 2);
  }
  EXPECT_EQ(big.inexactIntegers(), 2);
  EXPECT_EQ(big.firstInexactLine(), 2);
  ValueCollector lenient(100, false, true);
  for (const char* text : {"1", "nan", "2", "-inf"}) lenient.Add(text, 1);
  EXPECT_EQ(lenient.dropped(), 2);
  EXPECT_EQ(lenient.Take(), (std::vector<double>{1, 2}));
}

TEST(MeasuredValuesTest, WholeRuns) {
  // The report names the patterns and those not seen, too few windows to
  // call them forbidden, and -x adds the
  // permutation entropy: patterns 012 012 201 102 201, H = -(2 (2/5)
  // ln(2/5) + (1/5) ln(1/5)) = 1.054920 nats, over ln 3! = 0.588762.
  const testing::RunResult r =
      testing::RunOnContent("4\n7\n9\n10\n6\n11\n3\n", {"-ordinal", "3", "-x", "-c", "1", "-p", "-1"},
                            "values.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MIRVO: 7 values; ordinal patterns of 3 values 1 apart: 3 of the 6 possible "
                       "occur, 3 not seen (5 windows, fewer than 5 times the 6 patterns, are too "
                       "few to call them forbidden).\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  201                                  B              2        0.400\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Permutation entropy (m = 3, delay 1): H = 1.054920 nats, H / ln 3! = "
                       "0.588762\n"),
            std::string::npos)
      << r.out;
  // More patterns than letters: the states are numbered and the patterns
  // of two of them print as their names joined by "|". The distinct
  // patterns, counted here by ranking each window (ties by position).
  std::string noisy;
  std::vector<double> values;
  SplitMix64 rng(12345);
  for (int i = 0; i < 400; ++i) {
    values.push_back(static_cast<double>(rng.Next() >> 40));
    noisy += std::to_string(static_cast<uint64_t>(values.back())) + (i % 10 == 9 ? "\n" : " ");
  }
  std::set<std::string> patterns;
  std::string firstTwo;
  for (size_t t = 0; t + 5 <= values.size(); ++t) {
    std::vector<int> idx = {0, 1, 2, 3, 4};
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return values[t + a] < values[t + b]; });
    std::string name;
    for (const int i : idx) name += static_cast<char>('0' + i);
    patterns.insert(name);
    if (t == 0) firstTwo = name;
    if (t == 1) firstTwo += "|" + name;
  }
  ASSERT_GT(patterns.size(), 52u);
  const testing::RunResult many =
      testing::RunOnContent(noisy, {"-ordinal", "5", "-c", "2", "-p", "2"}, "many.txt");
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_NE(many.out.find("the number of distinct values is " + std::to_string(patterns.size()) + "."),
            std::string::npos)
      << many.out;
  EXPECT_NE(many.out.find("\n" + firstTwo + " "), std::string::npos) << firstTwo;
  // A column of a table, with a missing value skipped.
  const testing::RunResult col = testing::RunOnContent(
      "t,v\n0,1.5\n1,\n2,0.5\n3,2.5\n", {"-column", "v", "-bins", "2", "-missing", "skip", "-c", "1"},
      "values.csv");
  ASSERT_EQ(col.status, 0) << col.err;
  EXPECT_NE(col.out.find("MIRVO: 3 values (1 missing or not finite, skipped) in 2 quantile bins.\n"),
            std::string::npos)
      << col.out;
}

// What a run of ordinal patterns says of its tests: the surrogates are the
// values shuffled, chi^2 and -order carry a note, -x gives no p, and the
// weighted entropies reach every output; the options that go with them.
TEST(MeasuredValuesTest, OrdinalRunsSayWhatTheirTestsMean) {
  const std::string values = "4\n7\n9\n10\n6\n11\n3\n8\n8\n2\n5\n1\n";
  struct Case {
    std::string name;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> found;  // in standard output, or standard error after an error
  };
  const std::vector<Case> cases = {
      {"surrogates of the values", {"-ordinal", "3", "-c", "2", "-shuffle", "19", "-json"}, 0,
       {"\"keep\":0,\"shuffled\":\"values\",\"resolution\":0.05,"}},
      {"surrogates of codes elsewhere", {"-bins", "3", "-c", "2", "-shuffle", "19", "-json"}, 0,
       {"\"shuffled\":\"codes\""}},
      {"the line above the table", {"-ordinal", "3", "-c", "2", "-shuffle", "19"}, 0,
       {"MIRVO: 19 surrogates of the measured values in random order, each coded again (the "
        "null: i.i.d. values), seed 1.\n"}},
      {"no p, and the entropies", {"-ordinal", "3", "-c", "2", "-x", "-json"}, 0,
       // Hs of the pattern counts 3, 4, 1 and 2 of 10, as a double.
       {"\"Hs\":1.2798542258336676,\"p\":null,", "\"log10_p\":null", "\"weighted\":{\"H\":",
        "\"amplitude_aware\":{\"H\":", "\"A\":0.5,\"tied_windows\":2,\"windows\":10}"}},
      {"the notes", {"-ordinal", "3", "-c", "2", "-x", "-order", "1"}, 0,
       {"MIRVO: Ordinal patterns overlap: those at t and t + D share values",
        "MIRVO: The chains are fitted to overlapping ordinal patterns",
        "Weighted permutation entropy: H = ", "Amplitude-aware permutation entropy (A = 0.5): H = ",
        "MIRVO: 2 of the 10 windows (20.0%) hold tied values"}},
      {"CSV columns", {"-ordinal", "3", "-c", "1", "-x", "-amplitude", "0.25", "-csv"}, 0,
       {",PE,PE_normalized,WPE,WPE_normalized,AAPE,AAPE_normalized\r\n"}},
      {"-keep with -ordinal", {"-ordinal", "3", "-shuffle", "9", "-keep", "1"}, 1,
       {"MIRVO error: Optional argument -keep cannot be combined with:  -ordinal\n"}},
      {"-ties without -ordinal", {"-bins", "2", "-ties", "random"}, 1,
       {"MIRVO error: Optional argument -ties needs:  -ordinal\n"}},
      {"-amplitude past 1", {"-ordinal", "3", "-x", "-amplitude", "1.5"}, 1,
       {"MIRVO error: Invalid value for optional argument -amplitude:  1.5\n"}},
      {"-amplitude not a number", {"-ordinal", "3", "-x", "-amplitude", "nan"}, 1,
       {"MIRVO error: Invalid value for optional argument -amplitude:  nan\n"}},
      {"-seed with -ties random alone", {"-ordinal", "3", "-ties", "random", "-seed", "4"}, 0,
       {"MIRVO: 12 values"}},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = testing::RunOnContent(values, c.options, "ordinal.txt");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    for (const std::string& text : c.found) {
      EXPECT_NE((c.status == 0 ? r.out : r.err).find(text), std::string::npos)
          << c.name << ": " << text << "\n" << r.out << r.err;
    }
  }
  // Ties by chance: the same seed the same states; the window (8, 8, 2)
  // is 201 by position and 201 or 210 by chance, as the seed falls (no
  // other window of the series is 210).
  const auto states = [&](const std::string& seed) {
    return testing::RunOnContent(values, {"-ordinal", "3", "-c", "1", "-ties", "random", "-seed",
                                          seed, "-json"},
                                 "ordinal.txt")
        .out;
  };
  EXPECT_EQ(states("3"), states("3"));
  std::set<bool> has210;
  for (int seed = 1; seed <= 8; ++seed) {
    has210.insert(states(std::to_string(seed)).find("\"token\":\"210\"") != std::string::npos);
  }
  EXPECT_EQ(has210.size(), 2u);
}

// How values are parted and what is refused: a comma between two integers
// alone may be a decimal comma, -decimal comma reads one, and integers a
// double cannot tell apart are warned of.
TEST(MeasuredValuesTest, CommasAndLargeIntegers) {
  struct Case {
    std::string name;
    std::string data;
    std::vector<std::string> options;
    int status;
    std::string out;  // a line of standard output, or of standard error after an error
    std::string err;  // the warning line, if any
  };
  const std::vector<Case> cases = {
      {"two integers joined by a comma", "3 1,5 2\n", {"-ordinal", "2"}, 1,
       "MIRVO error: Ambiguous number in data file:  \"1,5\" on line 1 (use -decimal comma for a "
       "decimal comma, or a blank after a comma that parts two values).\n",
       ""},
      {"a list of values joined by commas", "1,2,3,0\n0.5,0.25\n1, 5\n", {"-ordinal", "2"}, 0,
       "MIRVO: 8 values; ordinal patterns", ""},
      {"decimal commas, semicolons between", "0,5;0,25 1,75\n-1,5\n", {"-ordinal", "2",
       "-decimal", "comma"}, 0, "MIRVO: 4 values; ordinal patterns of 2 values 1 apart: 2 of", ""},
      {"a semicolon table with decimal commas", "t;v\n1;0,5\n2;0,25\n3;1,75\n",
       {"-column", "v", "-bins", "2", "-decimal", "comma"}, 0,
       // Sorted 0.25 0.5 1.75: the edge is s[1] = 0.5.
       "  [0.25,0.5)  ", ""},
      {"a decimal comma without the option", "t;v\n1;0,5\n", {"-column", "v", "-bins", "2"}, 1,
       "MIRVO error: Not a number in data file:  \"0,5\" on line 2 (use -decimal comma for a "
       "decimal comma).\n",
       ""},
      {"integers past 2^53", "9007199254740993 9007199254740992 1 2\n", {"-ordinal", "2"}, 0,
       "MIRVO: 4 values",
       "MIRVO warning: 2 integers of 2^53 or more, the first on line 1, read as the nearest "
       "double: integers that differ may tie in the ordinal patterns.\n"},
      {"-decimal needs numbers", "AB\n", {"-decimal", "comma"}, 1,
       "MIRVO error: Optional argument -decimal needs:  -ordinal or -bins\n", ""},
      {"-decimal comma parts no fields", "AB\n", {"-column", "1", "-bins", "2", "-sep", "comma",
       "-decimal", "comma"}, 1,
       "MIRVO error: Optional argument -decimal comma cannot be combined with:  -sep comma\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-c", "1", "-p", "0"});
    const testing::RunResult r = testing::RunOnContent(c.data, options, "commas.txt");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.out), std::string::npos) << c.name << ": " << where;
    if (c.status == 0) {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
  }
}

}  // namespace
}  // namespace mirvo
