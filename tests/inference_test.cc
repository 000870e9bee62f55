// Markov order selection and surrogate tests: published values, generated
// chains of known order, exact enumeration, and the random numbers.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/markov_order.h"
#include "analysis/markov_segments.h"
#include "analysis/series_analysis.h"
#include "base/random.h"
#include "analysis/series_analysis.h"
#include "analysis/surrogates.h"
#include "input/data_file.h"
#include "input/measured_values.h"
#include "input/token_data.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

TEST(MarkovOrderTest, PublishedSeizureRecord) {
  // Berchtold and Raftery (2002), Table 3: orders 0 .. 3 on the 190 days
  // after the first 14.
  const std::string path = MIRVO_PUBLISHED_DATA "/seizures.txt";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  DataFile file;
  ASSERT_TRUE(file.Open(path));
  CodeSequence seq;
  std::vector<TokenState> states;
  GetTokenData(file, 2700, &seq, &states);
  ASSERT_EQ(seq.N(), 204);
  // Their parameters are the transitions seen.
  const MarkovOrderSelection m = SelectMarkovOrder(seq.codes, 3, 14, ParameterCount::kObserved);
  EXPECT_EQ(m.observations, 190);
  const double ll[] = {-129.3, -122.6, -119.3, -117.2};
  const double bic[] = {263.9, 255.6, 259.6, 276.3};
  ASSERT_EQ(m.rows.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.rows[k].logLikelihood, ll[k], 0.05) << "k = " << k;
    EXPECT_NEAR(m.rows[k].bic, bic[k], 0.05) << "k = " << k;
  }
  EXPECT_EQ(m.byBic, 1);
}

TEST(MarkovOrderTest, SmallSeriesByHand) {
  // AABAB with -order 1 -skip 1: observations A B A B (t = 1 .. 4).
  // Order 0: 2 A, 2 B: ll = 4 ln(1/2), 2^0 (2 - 1) = 1 parameter.
  // Order 1: context A is followed by A (t = 1) and B (t = 2, 4), context B
  // by A (t = 3): ll = ln(1/3) + 2 ln(2/3) + ln 1, 2^1 (2 - 1) = 2
  // parameters; df 1, G = 2 (ll1 - ll0) = 1.726092, p = erfc(sqrt(G / 2)).
  const MarkovOrderSelection m = SelectMarkovOrder("AABAB", 1, 1);
  ASSERT_EQ(m.rows.size(), 2u);
  const double ll0 = 4 * std::log(0.5);
  const double ll1 = std::log(1.0 / 3) + 2 * std::log(2.0 / 3);
  EXPECT_NEAR(m.rows[0].logLikelihood, ll0, 1e-12);
  EXPECT_EQ(m.rows[0].parameters, 1);
  EXPECT_NEAR(m.rows[1].logLikelihood, ll1, 1e-12);
  EXPECT_EQ(m.rows[1].parameters, 2);
  EXPECT_EQ(m.rows[1].df, 1);
  ASSERT_TRUE(m.rows[1].p);
  EXPECT_NEAR(*m.rows[1].p, std::erfc(std::sqrt((ll1 - ll0))), 1e-12);
  EXPECT_NEAR(m.rows[1].aic, -2 * ll1 + 4, 1e-12);
  EXPECT_NEAR(m.rows[1].bic, -2 * ll1 + 2 * std::log(4.0), 1e-12);
  EXPECT_NEAR(m.rows[1].hqc, -2 * ll1 + 4 * std::log(std::log(4.0)), 1e-12);
  EXPECT_EQ(m.byLikelihoodRatio, 0);
  // AIC 7.545 and 7.819 keep order 0; BIC (6.931, 6.592) and HQC (6.198,
  // 5.125) choose 1, the largest searched.
  EXPECT_EQ(m.byAic, 0);
  EXPECT_EQ(m.byBic, 1);
  EXPECT_EQ(m.byHqc, 1);
  EXPECT_TRUE(m.atLimit());
  // Counting the transitions seen: (2 - 1) + (1 - 1) = 1 parameter at
  // order 1, df 0 and no test.
  const MarkovOrderSelection seen = SelectMarkovOrder("AABAB", 1, 1, ParameterCount::kObserved);
  EXPECT_EQ(seen.rows[1].parameters, 1);
  EXPECT_EQ(seen.rows[1].df, 0);
  EXPECT_FALSE(seen.rows[1].p);
  // Below 3 observations ln ln n is no penalty: HQC is undefined there.
  const MarkovOrderSelection tiny = SelectMarkovOrder("ABABBA", 1, 5);
  EXPECT_TRUE(std::isnan(tiny.rows[0].hqc));
  EXPECT_EQ(tiny.byHqc, 0);
  // ABABAB: order 1 sees 2 transitions from 2 contexts, 0 parameters, one
  // fewer than order 0: df is 0, never negative.
  const MarkovOrderSelection drop = SelectMarkovOrder("ABABAB", 1, 1, ParameterCount::kObserved);
  EXPECT_EQ(drop.rows[1].parameters, 0);
  EXPECT_EQ(drop.rows[1].df, 0);
  EXPECT_FALSE(drop.rows[1].p);
}

// A chain over A, B, C, D in which the next code depends on the two before.
std::string OrderTwoChain(int n, uint64_t seed) {
  SplitMix64 rng(seed);
  std::string codes = "AB";
  while (static_cast<int>(codes.size()) < n) {
    const int a = codes[codes.size() - 2] - 'A';
    const int b = codes.back() - 'A';
    // Mostly (a + 2b) mod 4, otherwise any code.
    const int next = rng.Below(10) < 8 ? (a + 2 * b) % 4 : static_cast<int>(rng.Below(4));
    codes.push_back(static_cast<char>('A' + next));
  }
  return codes;
}

// The fit of order k by its definition, from plain maps over the
// observations t = skip .. N - 1 and their k codes before: the
// log-likelihood sum n(c, s) ln n(c, s) - sum n(c) ln n(c), and the
// transitions seen less one per context seen.
struct PlainFit {
  double logLikelihood = 0;
  double observedParameters = 0;
};
template <typename Code>
PlainFit FitByMaps(std::basic_string_view<Code> codes, int k, int skip) {
  std::map<std::basic_string<Code>, double> pairs, contexts;
  for (size_t t = static_cast<size_t>(skip); t < codes.size(); ++t) {
    pairs[std::basic_string<Code>(codes.substr(t - k, static_cast<size_t>(k) + 1))] += 1;
    contexts[std::basic_string<Code>(codes.substr(t - k, static_cast<size_t>(k)))] += 1;
  }
  PlainFit fit;
  for (const auto& [w, n] : pairs) fit.logLikelihood += n * std::log(n);
  for (const auto& [w, n] : contexts) fit.logLikelihood -= n * std::log(n);
  fit.observedParameters = static_cast<double>(pairs.size()) - static_cast<double>(contexts.size());
  return fit;
}

// Fits orders up to `order` and checks each against FitByMaps; returns the
// selection.
template <typename Code>
MarkovOrderSelection CheckFits(std::basic_string_view<Code> codes, int order, int skip,
                               ParameterCount count, const std::string& name) {
  const MarkovOrderSelection m = SelectMarkovOrder<Code>(codes, order, skip, count);
  EXPECT_FALSE(m.rows.empty()) << name;
  for (const MarkovOrderRow& row : m.rows) {
    const PlainFit fit = FitByMaps<Code>(codes, row.k, skip);
    EXPECT_NEAR(row.logLikelihood, fit.logLikelihood, 1e-9 * std::fabs(fit.logLikelihood) + 1e-9)
        << name << ", k = " << row.k;
    if (count == ParameterCount::kObserved && row.k > 0) {
      EXPECT_EQ(row.parameters, fit.observedParameters) << name << ", k = " << row.k;
    }
  }
  // The same fits from the analysis' own count of the whole series, which
  // leaves out all `skip` early windows, its lengths handed over as whole
  // lists, compact ones, or both.
  for (const int exactUpTo : {0, 2, INT_MAX}) {
    MarkovOrderFits<Code> fits(codes, order, skip, count, 0);
    const LengthCounted counted = [&](const PatternList* list, const CompactList* compact) {
      fits.Take(list, compact);
    };
    // Two lengths more than the fits need, which they pass by.
    AnalyseSeries<Code>(codes, m.states, fits.lengths() + 2, {}, nullptr, exactUpTo, nullptr, &counted);
    const MarkovOrderSelection shared = fits.Finish();
    const std::string how = name + ", from the whole count, exact up to " + std::to_string(exactUpTo);
    EXPECT_EQ(shared.rows.size(), m.rows.size()) << how;
    for (size_t i = 0; i < std::min(m.rows.size(), shared.rows.size()); ++i) {
      const double ll = m.rows[i].logLikelihood;
      EXPECT_NEAR(shared.rows[i].logLikelihood, ll, 1e-12 * std::fabs(ll) + 1e-12) << how << ", k = " << i;
      EXPECT_EQ(shared.rows[i].parameters, m.rows[i].parameters) << how << ", k = " << i;
    }
    EXPECT_EQ(shared.byBic, m.byBic) << how;
    EXPECT_EQ(shared.byAic, m.byAic) << how;
    EXPECT_EQ(shared.byLikelihoodRatio, m.byLikelihoodRatio) << how;
    EXPECT_EQ(shared.observations, m.observations) << how;
  }
  return m;
}

TEST(MarkovOrderTest, SameFitsAsPlainMaps) {
  struct Case {
    const char* name;
    std::string codes;
    int order;
    int skip;
  };
  SplitMix64 rng(17);
  std::string random, runs;
  for (int i = 0; i < 5000; ++i) random += "ACGT"[rng.Below(4)];
  // Long runs of one code: the windows left out at the start share their
  // patterns with each other and with the last window.
  for (int i = 0; i < 300; ++i) runs += std::string(1 + rng.Below(12), "AB"[i % 2]);
  runs = std::string(8, 'A') + runs + std::string(8, 'A');
  const Case cases[] = {
      {"random, skip = order", random, 5, 5},
      {"random, skip past the order", random, 3, 40},
      {"chain of order two", OrderTwoChain(3000, 9), 4, 4},
      {"runs of A and B", runs, 6, 6},
      {"runs, skip past the order", runs, 4, 11},
      {"short", "AABABBBA", 2, 3},
  };
  for (const Case& c : cases) {
    for (const ParameterCount count : {ParameterCount::kFull, ParameterCount::kObserved}) {
      CheckFits<char>(c.codes, c.order, c.skip, count, c.name);
    }
  }
  // State numbers: the same series with each code a 16-bit number, the
  // four alike in their low byte.
  std::u16string wide;
  for (const char ch : random) wide.push_back(static_cast<char16_t>(0x100 * (1 + ch - 'A') + 7));
  EXPECT_EQ(CheckFits<char16_t>(wide, 4, 4, ParameterCount::kObserved, "state numbers").states, 4);
}

TEST(MarkovOrderTest, GeneratedOrderTwoChain) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    const MarkovOrderSelection m = SelectMarkovOrder(OrderTwoChain(2700, seed), 4, 4);
    // (The forward likelihood-ratio choice stops at 0 here: averaged over
    // the code two back, one code back tells nothing.)
    EXPECT_EQ(m.byBic, 2) << "seed " << seed;
  }
}

// A chain of order r over K states: with probability q the next code is
// (c1 + c2 + ... + cr + 1) mod K of the r codes before it, otherwise any of
// the K. Without the code r back the favoured successor is equally likely
// to be any state, so order r - 1 leaves ln K - H(q + (1-q)/K, (1-q)/K,
// ...) nats per code unexplained. r = 0 is i.i.d. equally likely codes.
std::string Chain(int K, int r, int n, double q, uint64_t seed) {
  SplitMix64 rng(seed);
  std::string codes;
  const uint64_t threshold = static_cast<uint64_t>(q * 1000);
  for (int t = 0; t < n; ++t) {
    int next = static_cast<int>(rng.Below(static_cast<uint64_t>(K)));
    if (r > 0 && t >= r && rng.Below(1000) < threshold) {
      int sum = 1;
      for (int j = 1; j <= r; ++j) sum += codes[static_cast<size_t>(t - j)] - 'A';
      next = sum % K;
    }
    codes.push_back(static_cast<char>('A' + next));
  }
  return codes;
}

struct ChainCase {
  int K, r, n;
  double q;
};

std::string Name(const ChainCase& c) {
  return "K " + std::to_string(c.K) + ", order " + std::to_string(c.r) + ", n " +
         std::to_string(c.n) + ", q " + std::to_string(c.q);
}

// Of 200 chains, how often BIC chooses the true order, and how often the
// likelihood-ratio test of r + 1 against r rejects at 5%, searching orders
// up to r + 1 (at least 2).
struct ChainCounts {
  int bicHits = 0;
  int lrRejections = 0;
};
ChainCounts RunChains(const ChainCase& c) {
  ChainCounts counts;
  const int order = std::max(2, c.r + 1);
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const std::string codes = Chain(c.K, c.r, c.n, c.q, seed * 7919 + c.K * 31 + c.r);
    const MarkovOrderSelection m = SelectMarkovOrder(codes, order, order);
    counts.bicHits += m.byBic == c.r ? 1 : 0;
    for (const MarkovOrderRow& row : m.rows) EXPECT_GE(row.df, 0) << Name(c);
    const MarkovOrderRow& next = m.rows[static_cast<size_t>(c.r + 1)];
    counts.lrRejections += next.p && *next.p < kOrderTestLevel ? 1 : 0;
  }
  return counts;
}

TEST(MarkovOrderTest, BicFindsTheOrderOfClearChains) {
  // q = 0.7: order r - 1 leaves 0.19 (K = 2) to 0.45 (K = 4) nats per code
  // unexplained, at 2700 codes several times BIC's penalty for the extra
  // parameters. The short series over 5 or 6 letters are where counting
  // only the transitions seen made every criterion overfit (BIC chose
  // order 4 on 500 i.i.d. codes over 6 letters).
  const ChainCase cases[] = {
      {2, 0, 2700, 0.7}, {2, 1, 2700, 0.7}, {2, 2, 2700, 0.7}, {2, 3, 2700, 0.7},
      {3, 0, 2700, 0.7}, {3, 1, 2700, 0.7}, {3, 2, 2700, 0.7}, {3, 3, 2700, 0.7},
      {4, 0, 2700, 0.7}, {4, 1, 2700, 0.7}, {4, 2, 2700, 0.7}, {4, 3, 2700, 0.7},
      {6, 0, 500, 0.7},  {6, 1, 500, 0.7},  {4, 1, 500, 0.7},  {5, 0, 2700, 0.7},
  };
  for (const ChainCase& c : cases) EXPECT_GE(RunChains(c).bicHits, 180) << Name(c);
}

TEST(MarkovOrderTest, LikelihoodRatioTestHoldsItsLevel) {
  // At the true order the test at 5% should reject about 10 of 200 chains;
  // 20, a rate of 10%, is passed by chance with probability 0.001. The
  // chi-square law of G needs cells that are not thin: here every cell of
  // order r + 1 expects at least 20 windows (K = 4, r = 1: 2700 / 16
  // contexts times 0.15 = 25). With fewer, G lies above its df whatever
  // the parameter count: K = 4, r = 2, q = 0.4 (6 per cell) rejects 33 of
  // 200, and with q = 0.7 (3 per cell) the mean G is 164 on df 144.
  const ChainCase cases[] = {
      {2, 0, 2700, 0.4}, {2, 1, 2700, 0.4}, {2, 2, 2700, 0.4}, {2, 3, 2700, 0.4},
      {3, 0, 2700, 0.4}, {3, 1, 2700, 0.4}, {3, 2, 2700, 0.4}, {4, 0, 2700, 0.4},
      {4, 1, 2700, 0.4}, {4, 0, 500, 0.4},  {2, 1, 500, 0.4},
  };
  for (const ChainCase& c : cases) EXPECT_LE(RunChains(c).lrRejections, 20) << Name(c);
}

// Orders fitted to the observations of several segments, and the test
// that the series of a pool follow one chain, against plain maps.
struct SegmentFit {
  std::vector<double> logLikelihood, G;
};

SegmentFit PlainSegmentFit(const std::vector<std::string>& series, int order, int skip) {
  SegmentFit fit;
  for (int k = 0; k <= order; ++k) {
    std::map<std::string, double> pairs, contexts;
    std::vector<std::map<std::string, double>> ownPairs(series.size()), ownContexts(series.size());
    for (size_t s = 0; s < series.size(); ++s) {
      for (size_t t = static_cast<size_t>(skip); t < series[s].size(); ++t) {
        const std::string context = series[s].substr(t - static_cast<size_t>(k), static_cast<size_t>(k));
        pairs[context + series[s][t]] += 1;
        contexts[context] += 1;
        ownPairs[s][context + series[s][t]] += 1;
        ownContexts[s][context] += 1;
      }
    }
    double ll = 0, g = 0;
    for (const auto& [pair, n] : pairs) ll += n * std::log(n / contexts[pair.substr(0, pair.size() - 1)]);
    for (size_t s = 0; s < series.size(); ++s) {
      for (const auto& [pair, n] : ownPairs[s]) {
        const std::string context = pair.substr(0, pair.size() - 1);
        g += 2 * n * std::log(n * contexts[context] / (ownContexts[s][context] * pairs[pair]));
      }
    }
    fit.logLikelihood.push_back(ll);
    fit.G.push_back(g);
  }
  return fit;
}

std::string ChainOfOrderOne(double stay, int n, SplitMix64* rng) {
  std::string codes = "A";
  while (static_cast<int>(codes.size()) < n) {
    const bool same = rng->Below(1000) < static_cast<uint64_t>(stay * 1000);
    codes.push_back(same ? codes.back() : (codes.back() == 'A' ? 'B' : 'A'));
  }
  return codes;
}

MarkovOrderSelection FitPool(const std::vector<std::string>& series, int order, int skip,
                             ParameterCount count = ParameterCount::kFull) {
  std::string codes;
  std::vector<int64_t> lengths;
  std::vector<int> groups;  // as a pool gives them: empty series hold none
  for (const std::string& s : series) {
    codes += s;
    lengths.push_back(static_cast<int64_t>(s.size()));
    groups.push_back(s.empty() ? 0 : 1);
  }
  return SelectMarkovOrderInSegments<char>(codes, order, skip, count, Segments(lengths), groups);
}

TEST(MarkovOrderTest, SegmentsFitAsPlainMaps) {
  SplitMix64 rng(31);
  std::string a, b, c;
  for (int i = 0; i < 400; ++i) a += "ACG"[rng.Below(3)];
  b = ChainOfOrderOne(0.8, 300, &rng);
  for (int i = 0; i < 50; ++i) c += "AC"[rng.Below(2)];
  const std::vector<std::string> pool = {a, b, c};
  for (const int skip : {2, 5}) {
    const MarkovOrderSelection got = FitPool(pool, 2, skip);
    const SegmentFit want = PlainSegmentFit(pool, 2, skip);
    ASSERT_EQ(got.rows.size(), 3u);
    ASSERT_EQ(got.homogeneity.size(), 3u);
    EXPECT_EQ(got.series, 3);
    EXPECT_EQ(got.observations, 400 + 300 + 50 - 3 * skip);
    for (int k = 0; k <= 2; ++k) {
      EXPECT_NEAR(got.rows[k].logLikelihood, want.logLikelihood[k], 1e-9) << "skip " << skip;
      EXPECT_NEAR(got.homogeneity[k].G, want.G[k], 1e-9) << "skip " << skip << " k " << k;
      // (S - 1) K^k (K - 1), K = 4 states over the pool (A, C, G and B).
      EXPECT_EQ(got.homogeneity[k].df, 2 * std::pow(4, k) * 3) << k;
    }
  }
  // A series with no observation (empty, or no longer than the skip) is
  // no series of the test, wherever it stands in the pool.
  for (const std::string& none : {std::string(), std::string("A")}) {
    const MarkovOrderSelection with = FitPool({a, none, b}, 2, 2);
    const MarkovOrderSelection without = FitPool({a, b}, 2, 2);
    EXPECT_EQ(with.series, 2) << none.size();
    for (int k = 0; k <= 2; ++k) {
      EXPECT_NEAR(with.homogeneity[k].G, without.homogeneity[k].G, 1e-9) << k;
      EXPECT_EQ(with.homogeneity[k].df, without.homogeneity[k].df) << k;
    }
  }
  // One series in one segment: the same rows as the fits of one series.
  const MarkovOrderSelection one = SelectMarkovOrderInSegments<char>(
      a, 3, 3, ParameterCount::kObserved, Segments({static_cast<int64_t>(a.size())}), {});
  const MarkovOrderSelection plain = SelectMarkovOrder<char>(a, 3, 3, ParameterCount::kObserved);
  ASSERT_EQ(one.rows.size(), plain.rows.size());
  for (size_t k = 0; k < one.rows.size(); ++k) {
    EXPECT_NEAR(one.rows[k].logLikelihood, plain.rows[k].logLikelihood, 1e-9);
    EXPECT_EQ(one.rows[k].parameters, plain.rows[k].parameters);
  }
  EXPECT_TRUE(one.homogeneity.empty());
  EXPECT_EQ(one.byBic, plain.byBic);
}

TEST(MarkovOrderTest, HomogeneityTestHoldsItsLevel) {
  // Pools of two series of 1000 codes: from one chain of order 1 the test
  // at the true order (and above) rejects about 5%; of 200 pools 20 (10%)
  // is passed by chance with probability about 0.001. From two chains
  // (stay 0.8 and 0.6) it rejects nearly always.
  SplitMix64 rng(2027);
  int sameK1 = 0, sameK2 = 0, differ = 0;
  for (int r = 0; r < 200; ++r) {
    const MarkovOrderSelection same =
        FitPool({ChainOfOrderOne(0.8, 1000, &rng), ChainOfOrderOne(0.8, 1000, &rng)}, 2, 2);
    sameK1 += same.homogeneity[1].p && *same.homogeneity[1].p < 0.05 ? 1 : 0;
    sameK2 += same.homogeneity[2].p && *same.homogeneity[2].p < 0.05 ? 1 : 0;
    const MarkovOrderSelection two =
        FitPool({ChainOfOrderOne(0.8, 1000, &rng), ChainOfOrderOne(0.6, 1000, &rng)}, 2, 2);
    differ += two.homogeneity[1].p && *two.homogeneity[1].p < 0.05 ? 1 : 0;
  }
  EXPECT_GE(sameK1, 2);
  EXPECT_LE(sameK1, 20);
  EXPECT_LE(sameK2, 20);
  EXPECT_GE(differ, 190);
}

TEST(RandomTest, SplitMix64AndShuffle) {
  // The first output of SplitMix64 from state 0, as published with the
  // generator.
  SplitMix64 zero(0);
  EXPECT_EQ(zero.Next(), 0xE220A8397B1DCDAFull);
  // A shuffle is a permutation, and the same stream gives the same one.
  std::string a = "AAAABBBCCD", b = a;
  SplitMix64 r1 = SurrogateStream(7, 3), r2 = SurrogateStream(7, 3);
  Shuffle(&a, &r1);
  Shuffle(&b, &r2);
  EXPECT_EQ(a, b);
  std::string sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "AAAABBBCCD");
  // Every position is reached: over many shuffles of "ABCD" each letter
  // lands first about a quarter of the time.
  int first[4] = {};
  SplitMix64 r3(11);
  for (int i = 0; i < 40000; ++i) {
    std::string s = "ABCD";
    Shuffle(&s, &r3);
    ++first[s[0] - 'A'];
  }
  for (const int n : first) EXPECT_NEAR(n, 10000, 400);
}

TEST(SurrogatesTest, AgreesWithExactEnumeration) {
  // All distinct orderings of the codes are equally likely under a uniform
  // permutation, so the exact tail probabilities are the fractions of them
  // whose statistics are as extreme as the series'.
  const std::string codes = "AABBBABAAB";
  const int c = 3;
  const std::vector<FinalStatsRecord> observed = AnalyseSeries(codes, 2, c, nullptr);
  std::string perm = codes;
  std::sort(perm.begin(), perm.end());
  std::vector<double> hs(c), htLow(c), htHigh(c), chi2(c);
  int total = 0;
  do {
    const std::vector<FinalStatsRecord> rows = AnalyseSeries(perm, 2, c, nullptr);
    for (int i = 0; i < c; ++i) {
      hs[i] += rows[i].Hs <= observed[i].Hs;
      htLow[i] += rows[i].Ht <= observed[i].Ht;
      htHigh[i] += rows[i].Ht >= observed[i].Ht;
      chi2[i] += rows[i].chi2 >= observed[i].chi2;
    }
    ++total;
  } while (std::next_permutation(perm.begin(), perm.end()));
  ASSERT_EQ(total, 252);  // 10! / (5! 5!)
  // p(Ht) is two-sided: twice the smaller tail, at most 1.
  std::vector<double> ht(c);
  for (int i = 0; i < c; ++i) ht[i] = 2 * std::min(htLow[i], htHigh[i]);
  const int B = 20000;
  const SurrogateTests t = RunSurrogates(codes, 2, observed, B, 5, 2);
  ASSERT_EQ(t.rows.size(), static_cast<size_t>(c));
  for (int i = 0; i < c; ++i) {
    for (const auto& [p, exact] : {std::pair{t.rows[i].pHs, hs[i] / total},
                                   std::pair{t.rows[i].pHt, std::min(1.0, ht[i] / total)},
                                   std::pair{t.rows[i].pChi2, chi2[i] / total}}) {
      // Four standard errors of a proportion from B draws (doubled for
      // the two-sided one).
      const double sd = 2 * std::sqrt(exact * (1 - exact) / B) + 2.0 / B;
      EXPECT_NEAR(p, exact, 4 * sd) << "C = " << i + 1;
    }
  }
}

// Where the surrogates keep the series' counts (C <= k + 1 under -keep k, C
// = 1 for a plain shuffle) their statistics are the series', whatever the
// order their sums were added in: p(Hs) and p(chi^2) are 1 there, over 200
// random series of up to 2700 codes (float sums) and past it (double).
TEST(SurrogatesTest, KeptCountsTieExactly) {
  SplitMix64 rng(8080);
  for (int s = 0; s < 200; ++s) {
    const int K = 2 + static_cast<int>(rng.Below(10));
    const int n = s % 10 == 0 ? 2701 + static_cast<int>(rng.Below(3000))
                              : 20 + static_cast<int>(rng.Below(2681));
    std::string codes;
    int x = 0;
    for (int i = 0; i < n; ++i) {
      if (rng.Below(3) == 0) x = static_cast<int>(rng.Below(static_cast<uint64_t>(K)));
      codes.push_back(static_cast<char>('A' + x));
    }
    const int distinct = static_cast<int>(std::set<char>(codes.begin(), codes.end()).size());
    const int keep = static_cast<int>(rng.Below(3));
    const int c = 5;
    const std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, distinct, c, nullptr);
    const SurrogateTests t = RunSurrogates(codes, distinct, rows, 19, 5 + s, 2, keep);
    for (const SurrogateRow& row : t.rows) {
      if (row.C > keep + 1) continue;
      EXPECT_EQ(row.pHs, 1) << "series " << s << " n " << n << " keep " << keep << " C " << row.C;
      EXPECT_EQ(row.pChi2, 1) << "series " << s << " n " << n << " keep " << keep << " C " << row.C;
    }
  }
}

// The family-wise p over all lengths holds its level: on 300 i.i.d. series
// the share with p <= 0.05 (B = 39: 2 of the 40 ranks, exactly 5% under the
// null) is 2-9% for Hs and chi^2, where each length's own p tested in turn
// finds some length below 0.05 far more often; and it finds a chain with
// memory of one code.
TEST(SurrogatesTest, FamilywisePHoldsItsLevel) {
  SplitMix64 rng(6161);
  int hs = 0, chi2 = 0, anyLength = 0;
  constexpr int kSeries = 300;
  for (int s = 0; s < kSeries; ++s) {
    std::string codes;
    for (int i = 0; i < 400; ++i) codes.push_back(static_cast<char>('A' + rng.Below(4)));
    const std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, 4, 6, nullptr);
    const SurrogateTests t = RunSurrogates(codes, 4, rows, 39, 100 + s, 2);
    ASSERT_TRUE(t.familywise);
    hs += t.familywise->pHs <= 0.05;
    chi2 += t.familywise->pChi2 <= 0.05;
    bool some = false;
    for (const SurrogateRow& row : t.rows) some = some || row.pChi2 <= 0.05;
    anyLength += some;
  }
  for (const auto& [name, n] : {std::pair{"Hs", hs}, {"chi2", chi2}}) {
    EXPECT_GE(n, 0.02 * kSeries) << name;
    EXPECT_LE(n, 0.09 * kSeries) << name;
  }
  EXPECT_GE(anyLength, 0.12 * kSeries);
  // A sticky chain: found at once.
  int found = 0;
  for (int s = 0; s < 20; ++s) {
    std::string codes;
    int x = 0;
    for (int i = 0; i < 400; ++i) {
      if (rng.Below(2) == 0) x = static_cast<int>(rng.Below(4));
      codes.push_back(static_cast<char>('A' + x));
    }
    const std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, 4, 6, nullptr);
    const SurrogateTests t = RunSurrogates(codes, 4, rows, 39, 900 + s, 2);
    found += t.familywise && t.familywise->pChi2 <= 0.05;
  }
  EXPECT_GE(found, 19);
}

TEST(SurrogatesTest, TwoSidedTraceWhereMemoryRaisesIt) {
  // A cycle A -> B -> C -> D -> A taken with probability 0.9: ABCD...
  // doubled to 12 codes recurs (0.9^11 = 0.31 of the windows that start
  // with the right code), so the trace at C = 6 is 3 or more, where a
  // shuffle of 500 codes expects 4^6 * 489 / 4^12 = 0.12 doubled patterns.
  // A lower-tail p(Ht) would be near 1; the two-sided one is small.
  SplitMix64 rng(17);
  std::string codes = "A";
  while (codes.size() < 500) {
    const int last = codes.back() - 'A';
    const int next = rng.Below(10) < 9 ? (last + 1) % 4 : static_cast<int>(rng.Below(4));
    codes.push_back(static_cast<char>('A' + next));
  }
  const std::vector<FinalStatsRecord> observed = AnalyseSeries(codes, 4, 6, nullptr);
  ASSERT_GE(observed[5].trM, 3);
  const int B = 199;
  const SurrogateTests t = RunSurrogates(codes, 4, observed, B, 3, 2);
  EXPECT_LT(t.rows[5].pHt, 0.05);
  // Twice (1 + k) / (B + 1) for some count k of surrogates: a multiple of
  // 2 / (B + 1) = 0.01.
  EXPECT_NEAR(std::remainder(t.rows[5].pHt, 0.01), 0, 1e-12);
}

}  // namespace
}  // namespace mirvo

namespace mirvo::testing {
namespace {

// The values of the surrogate tests of ordinal patterns: i.i.d. draws from
// a law, or an AR(1) series x_t = phi x_(t-1) + e_t.
std::vector<double> Draws(const std::string& law, int n, double phi, uint64_t seed) {
  SplitMix64 rng(seed);
  const auto uniform = [&] { return (static_cast<double>(rng.Next() >> 11) + 0.5) / 9007199254740992.0; };
  std::vector<double> x(static_cast<size_t>(n));
  double last = 0;
  for (double& v : x) {
    double e = uniform();
    if (law == "gaussian") {
      // Box-Muller.
      e = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    } else if (law == "cauchy") {
      e = std::tan(M_PI * (uniform() - 0.5));
    }
    v = last = phi * last + e;
  }
  return x;
}

// Surrogates of ordinal patterns hold their level on noise: for i.i.d.
// values the share of series with p <= 0.05 (with B = 39 exactly 2 of the
// 40 ranks, 5%) lies within 2-8% for Hs and chi^2 at every length, for
// uniform, Gaussian and heavy-tailed values, M = 3 .. 5 and D = 1, 2; Ht,
// a count with many ties, stays below 8% (its test is conservative).
// Shuffling the patterns as codes instead finds memory in almost every
// series at C = D + 1, where overlapping patterns meet; and the values'
// surrogates find the memory of an AR(1) series.
TEST(OrdinalSurrogatesTest, HoldTheirLevelOnNoiseAndFindMemory) {
  constexpr int kSeries = 200, kValues = 300, kB = 39;
  constexpr size_t kC = 3;
  struct Rates {
    int hs = 0, chi2 = 0, ht = 0;
  };
  for (const std::string law : {"uniform", "gaussian", "cauchy"}) {
    for (const int m : {3, 4, 5}) {
      for (const int d : {1, 2}) {
        std::vector<Rates> below(kC);
        int shuffledCodes = 0;
        for (int s = 0; s < kSeries; ++s) {
          const std::vector<double> x = Draws(law, kValues, 0, 1000 * m + 100 * d + s);
          // The series' rows (only their lengths are read: each is
          // compared as the surrogates compute it).
          OrdinalCoder coder(m, d);
          std::u16string codes;
          const int K = coder.Encode<char16_t>(x, &codes);
          const std::vector<FinalStatsRecord> rows =
              AnalyseSeries<char16_t>(codes, K, static_cast<int>(kC), nullptr, nullptr, 0);
          const SurrogateTests t = RunOrdinalSurrogates(x, m, d, rows, kB, 7 + s, 2);
          ASSERT_EQ(t.rows.size(), kC);
          EXPECT_TRUE(t.values);
          for (size_t C = 0; C < kC; ++C) {
            below[C].hs += t.rows[C].pHs <= 0.05;
            below[C].chi2 += t.rows[C].pChi2 <= 0.05;
            below[C].ht += t.rows[C].pHt <= 0.05;
          }
          if (s < 20) {
            const SurrogateTests wrong =
                RunSurrogates<char16_t>(codes, K, rows, kB, 7 + s, 2);
            shuffledCodes += wrong.rows[static_cast<size_t>(d)].pChi2 <= 0.05;
          }
        }
        // Over the lengths together (600 tests, each exact in expectation):
        // a band of about three standard errors about 5%.
        Rates all;
        for (const Rates& r : below) {
          all.hs += r.hs;
          all.chi2 += r.chi2;
          all.ht += r.ht;
        }
        const std::string where = law + " m " + std::to_string(m) + " d " + std::to_string(d);
        for (const auto& [name, n] : {std::pair{"Hs", all.hs}, {"chi2", all.chi2}, {"Ht", all.ht}}) {
          const double share = static_cast<double>(n) / (kSeries * kC);
          if (std::string(name) != "Ht") {
            EXPECT_GE(share, 0.02) << where << " " << name;
          }
          EXPECT_LE(share, 0.08) << where << " " << name;
        }
        // The patterns shuffled as codes break their overlap: memory in
        // noise (where the patterns of C = D + 1 are not mostly seen once).
        if (m <= 4) {
          EXPECT_GE(shuffledCodes, 18) << where;
        }
      }
    }
  }
  // An AR(1) series of 300 values (phi = 0.6) makes monotone patterns more
  // frequent than noise does: Hs at C = 1 is low in most.
  int found = 0;
  for (int s = 0; s < 50; ++s) {
    const std::vector<double> x = Draws("gaussian", kValues, 0.6, 555 + s);
    OrdinalCoder coder(3, 1);
    std::string codes;
    const int K = coder.Encode<char>(x, &codes);
    const std::vector<FinalStatsRecord> rows = AnalyseSeries<char>(codes, K, 2, nullptr, nullptr, 0);
    found += RunOrdinalSurrogates(x, 3, 1, rows, kB, 99 + s, 2).rows[0].pHs <= 0.05;
  }
  EXPECT_GE(found, 40);
}

TEST(InferenceRunTest, SameSeedSameOutputOnAnyNumberOfThreads) {
  std::string codes;
  SplitMix64 rng(3);
  for (int i = 0; i < 500; ++i) codes.push_back("ABC"[rng.Below(3)]);
  const std::string data = WriteTempFile("shuffle.txt", codes);
  const RunResult one = RunBinary({data, "-c", "4", "-p", "-1", "-shuffle", "300", "-threads", "1"});
  const RunResult four = RunBinary({data, "-c", "4", "-p", "-1", "-shuffle", "300", "-threads", "4"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, four.out);
  EXPECT_NE(one.out.find("MIRVO: 300 shuffled surrogates (the same codes in random order), seed 1.\n"),
            std::string::npos);
  const RunResult other =
      RunBinary({data, "-c", "4", "-p", "-1", "-shuffle", "300", "-seed", "2", "-csv"});
  const RunResult csv = RunBinary({data, "-c", "4", "-p", "-1", "-shuffle", "300", "-csv"});
  EXPECT_EQ(csv.out.rfind("C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs,p_Hs,p_Ht,p_chi2,q025_Hs,q975_Hs,"
                          "q025_h,q975_h,q025_chi2,q975_chi2\r\n",
                          0),
            0u);
  EXPECT_NE(other.out, csv.out);
  // Without the options every byte is as before.
  EXPECT_EQ(RunBinary({data, "-c", "4", "-csv"}).out.rfind("C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs\r\n1,", 0),
            0u);
}

TEST(InferenceRunTest, OrderTableAndChoices) {
  const std::string path = MIRVO_PUBLISHED_DATA "/seizures.txt";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  // The published fit counts the transitions seen.
  const RunResult r = RunBinary(
      {path, "-tokens", "-order", "3", "-skip", "14", "-params", "observed", "-c", "2", "-p", "-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("                       Markov Order Selection\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nMIRVO: 190 observations after the first 14 codes. Order chosen by BIC: 1,"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("MIRVO: Parameters of order k: the transitions seen, less one per context "
                       "seen.\n"),
            std::string::npos);
  const RunResult json =
      RunBinary({path, "-tokens", "-order", "3", "-skip", "14", "-params", "observed", "-json"});
  EXPECT_NE(json.out.find("\"parameter_count\":\"observed\",\"states\":2,\"chosen\":{\"BIC\":1,"),
            std::string::npos)
      << json.out;
}

TEST(InferenceRunTest, Errors) {
  const std::string data = WriteTempFile("inference-errors.txt", "ABAABBAB");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{data, "-order", "3", "-skip", "8"},
       "\nMIRVO error: Series too short for optional argument -order:  N = 8, and -order 3 with "
       "-skip 8 needs more than 8 codes.\n" + kBlankAndBanner},
      {{data, "-shuffle", "0"},
       "\nMIRVO error: Invalid value for optional argument -shuffle:  0\n" + kUsageAndBanner},
      {{data, "-order", "0"},
       "\nMIRVO error: Invalid value for optional argument -order:  0\n" + kUsageAndBanner},
      {{data, "-order", "3", "-skip", "2"},
       "\nMIRVO error: Optional argument -skip must not be below the order:  -skip 2 with -order "
       "3\n" + kUsageAndBanner},
      {{data, "-skip", "2"}, "\nMIRVO error: Optional argument -skip needs:  -order\n" + kUsageAndBanner},
      {{data, "-params", "observed"},
       "\nMIRVO error: Optional argument -params needs:  -order\n" + kUsageAndBanner},
      {{data, "-order", "1", "-params", "seen"},
       "\nMIRVO error: Invalid value for optional argument -params:  seen\n" + kUsageAndBanner},
      {{data, "-seed", "2"},
       "\nMIRVO error: Optional argument -seed needs:  -shuffle, -bootstrap or -ties random\n" + kUsageAndBanner},
      {{data, "-shuffle", "9", "-seed", "-1"},
       "\nMIRVO error: Invalid value for optional argument -seed:  -1\n" + kUsageAndBanner},
      {{data, "-order", "1", "-Ao"},
       "\nMIRVO error: No statistics to test with -Ao for optional argument:  -order\n" +
           kUsageAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace mirvo::testing
