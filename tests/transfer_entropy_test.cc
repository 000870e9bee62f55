// Transfer entropy and lagged mutual information against plain entropy
// sums of counted windows, hand values, and tests that hold their level.
#include "analysis/transfer_entropy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "base/random.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// H(A | B) in bits from the counts of (B, A) pairs.
template <typename Key>
double Conditional(const std::map<std::pair<Key, uint32_t>, double>& joint) {
  std::map<Key, double> margin;
  double N = 0;
  for (const auto& [ka, n] : joint) {
    margin[ka.first] += n;
    N += n;
  }
  double H = 0;
  for (const auto& [ka, n] : joint) H -= n / N * std::log2(n / margin[ka.first]);
  return H;
}

// TE = H(Y' | context) - H(Y' | context, X), counted by a plain scan.
double PlainTransferEntropy(const std::vector<CoupledSeries>& members, int k) {
  using Context = std::vector<uint32_t>;
  std::map<std::pair<Context, uint32_t>, double> withoutX, withX;
  for (const CoupledSeries& m : members) {
    for (size_t t = static_cast<size_t>(k) - 1; t + 1 < m.target.size(); ++t) {
      Context c(m.target.begin() + static_cast<long>(t + 1) - k, m.target.begin() + static_cast<long>(t) + 1);
      if (!m.given.empty()) c.push_back(m.given[t]);
      withoutX[{c, m.target[t + 1]}] += 1;
      c.push_back(1000000 + m.source[t]);
      withX[{c, m.target[t + 1]}] += 1;
    }
  }
  return Conditional(withoutX) - Conditional(withX);
}

std::vector<uint32_t> Chain(size_t n, const std::vector<std::vector<double>>& P, SplitMix64* rng) {
  std::vector<uint32_t> x(n);
  x[0] = static_cast<uint32_t>(rng->Below(P.size()));
  for (size_t t = 1; t < n; ++t) {
    const double u = static_cast<double>(rng->Next() >> 11) * 0x1p-53;
    const std::vector<double>& row = P[x[t - 1]];
    uint32_t next = 0;
    for (double run = row[0]; u >= run && next + 1 < row.size(); run += row[++next]) {
    }
    x[t] = next;
  }
  return x;
}

const std::vector<std::vector<double>> kChain = {{0.6, 0.3, 0.1}, {0.2, 0.5, 0.3}, {0.3, 0.3, 0.4}};

TEST(TransferEntropyTest, AgreesWithPlainEntropySums) {
  SplitMix64 rng(3);
  const auto random = [&rng](size_t n, uint32_t K) {
    std::vector<uint32_t> x(n);
    for (uint32_t& v : x) v = static_cast<uint32_t>(rng.Below(K));
    return x;
  };
  struct Case {
    const char* name;
    std::vector<CoupledSeries> members;
    int k;
  };
  std::vector<uint32_t> y = Chain(400, kChain, &rng);
  std::vector<uint32_t> driven(y.size());
  // A source that leads the target by one code, half the time.
  for (size_t t = 0; t + 1 < y.size(); ++t) driven[t] = rng.Below(2) == 0 ? y[t + 1] : static_cast<uint32_t>(rng.Below(3));
  const Case cases[] = {
      {"one series, k = 1", {{random(300, 3), random(300, 2), {}}}, 1},
      {"one series, k = 3", {{random(300, 2), random(300, 4), {}}}, 3},
      {"a driven target", {{y, driven, {}}}, 1},
      {"an ensemble of three", {{random(50, 3), random(50, 3), {}}, {random(7, 3), random(7, 3), {}},
                               {random(120, 3), random(120, 3), {}}}, 2},
      {"given a third series", {{random(400, 3), random(400, 3), random(400, 2)}}, 1},
      {"members shorter than k", {{random(2, 3), random(2, 3), {}}, {random(60, 3), random(60, 3), {}}}, 2},
  };
  for (const Case& c : cases) {
    const TransferEntropyResult r = TransferEntropy(c.members, c.k);
    EXPECT_NEAR(r.TE, PlainTransferEntropy(c.members, c.k), 1e-12) << c.name;
    int64_t N = 0;
    for (const CoupledSeries& m : c.members) N += std::max<int64_t>(0, static_cast<int64_t>(m.target.size()) - c.k);
    EXPECT_EQ(r.N, N) << c.name;
    EXPECT_NEAR(r.G, 2 * static_cast<double>(N) * r.TE * std::log(2.0), 1e-9) << c.name;
  }
}

TEST(TransferEntropyTest, APeriodFourPairByHand) {
  // Y = 0011 0011 ...: its last code leaves the next one to a coin, its
  // last two decide it. X_t = Y_{t+1} tells it: 1 bit at k = 1, 0 at k = 2.
  CoupledSeries m;
  for (int t = 0; t < 401; ++t) m.target.push_back((t / 2) % 2);
  for (int t = 0; t < 401; ++t) m.source.push_back(((t + 1) / 2) % 2);
  const std::vector<CoupledSeries> members = {m};
  const TransferEntropyResult one = TransferEntropy(members, 1);
  EXPECT_NEAR(one.TE, 1.0, 1e-15);
  EXPECT_EQ(one.N, 400);
  EXPECT_EQ(one.df, 2.0);  // (2 - 1)(2 - 1) 2^1
  EXPECT_LT(one.p, 1e-100);
  const TransferEntropyResult two = TransferEntropy(members, 2);
  EXPECT_NEAR(two.TE, 0.0, 1e-15);
  EXPECT_EQ(two.df, 4.0);
  // Lag 1 of X against Y is Y against itself: all of its entropy, 1 bit.
  const std::vector<MutualInformationRow> mi = LaggedMutualInformation(members, 2);
  ASSERT_EQ(mi.size(), 3u);
  EXPECT_EQ(mi[0].lag, 0);
  // X_t and Y_t: the pairs (0,0), (1,0), (1,1), (0,1) of each period, 100
  // times each, and (0,0) once more at t = 400.
  const double p00 = 101.0 / 401, p = 100.0 / 401, x0 = 201.0 / 401, x1 = 200.0 / 401;
  const double lag0 = p00 * std::log2(p00 / (x0 * x0)) + 2 * p * std::log2(p / (x0 * x1)) +
                      p * std::log2(p / (x1 * x1));
  EXPECT_NEAR(mi[0].MI, lag0, 1e-15);
  EXPECT_EQ(mi[0].N, 401);
  // X_t = Y_{t+1}, so lag 1 pairs a code with itself.
  EXPECT_NEAR(mi[1].MI, 1.0, 1e-12);
  EXPECT_EQ(mi[1].N, 400);
  EXPECT_EQ(mi[1].df, 1.0);
}

TEST(TransferEntropyTest, ManyStatesFollowThePatternsSeen) {
  // 100 states at history 3: 10^10 cells, of which 10^5 observations see
  // fewer than 10^5; counted in memory of those, and marked sparse.
  SplitMix64 rng(8);
  CoupledSeries m;
  for (int t = 0; t < 100000; ++t) {
    m.target.push_back(static_cast<uint32_t>(rng.Below(100)));
    m.source.push_back(static_cast<uint32_t>(rng.Below(100)));
  }
  const TransferEntropyResult r = TransferEntropy(std::vector<CoupledSeries>{m}, 3);
  EXPECT_TRUE(r.sparse);
  EXPECT_EQ(r.N, 99997);
  EXPECT_GT(r.TE, 0);  // every observation its own context: a plug-in estimate of nothing
  EXPECT_EQ(r.df, 99.0 * 99.0 * 1e6);
}

// Over 300 independent pairs of order-1 chains (K = 3, N = 500) each p of
// TE(X -> Y) at k = 1 falls below 0.05 in 3-7% of pairs; a coupled pair is
// found by both.
TEST(TransferEntropyTest, TestsHoldTheirLevelAndFindACoupling) {
  SplitMix64 rng(21);
  int analytic = 0, surrogate = 0;
  constexpr int kPairs = 300;
  for (int s = 0; s < kPairs; ++s) {
    const std::vector<CoupledSeries> members = {{Chain(500, kChain, &rng), Chain(500, kChain, &rng), {}}};
    const TransferEntropyResult r = TransferEntropyWithSurrogates(members, 1, 99, 1, 100 + s, 2);
    analytic += r.p <= 0.05 ? 1 : 0;
    surrogate += *r.pSurrogate <= 0.05 ? 1 : 0;
    EXPECT_FALSE(r.sparse);
  }
  EXPECT_GE(analytic, 0.03 * kPairs);
  EXPECT_LE(analytic, 0.07 * kPairs);
  EXPECT_GE(surrogate, 0.03 * kPairs);
  EXPECT_LE(surrogate, 0.07 * kPairs);
  // Y follows X's last code a third of the time.
  std::vector<uint32_t> x = Chain(500, kChain, &rng), y = Chain(500, kChain, &rng);
  for (size_t t = 0; t + 1 < y.size(); ++t) {
    if (rng.Below(3) == 0) y[t + 1] = x[t];
  }
  const TransferEntropyResult r =
      TransferEntropyWithSurrogates(std::vector<CoupledSeries>{{y, x, {}}}, 1, 99, 1, 5, 2);
  EXPECT_LT(r.p, 1e-6);
  EXPECT_DOUBLE_EQ(*r.pSurrogate, 0.01);
  EXPECT_GT(r.TE, r.band->q975);
  // The result does not depend on the threads.
  const TransferEntropyResult one =
      TransferEntropyWithSurrogates(std::vector<CoupledSeries>{{y, x, {}}}, 1, 99, 1, 5, 1);
  EXPECT_EQ(one.band->q025, r.band->q025);
  EXPECT_EQ(one.band->q975, r.band->q975);
}

// The G test of the lagged mutual information takes the pairs as
// independent draws: over 300 pairs of independent i.i.d. series (K = 3,
// N = 500) its p falls below 0.05 in 3-7% of pairs at each lag; a series
// against its own past is found.
TEST(TransferEntropyTest, MutualInformationHoldsItsLevel) {
  SplitMix64 rng(33);
  const auto iid = [&rng](size_t n) {
    std::vector<uint32_t> x(n);
    for (uint32_t& v : x) v = static_cast<uint32_t>(rng.Below(3));
    return x;
  };
  constexpr int kPairs = 300;
  std::vector<int> below(3, 0);
  for (int s = 0; s < kPairs; ++s) {
    const std::vector<CoupledSeries> members = {{iid(500), iid(500), {}}};
    const std::vector<MutualInformationRow> rows = LaggedMutualInformation(members, 2);
    for (const MutualInformationRow& r : rows) below[static_cast<size_t>(r.lag)] += r.p <= 0.05 ? 1 : 0;
  }
  for (int lag = 0; lag <= 2; ++lag) {
    EXPECT_GE(below[static_cast<size_t>(lag)], 0.03 * kPairs) << "lag " << lag;
    EXPECT_LE(below[static_cast<size_t>(lag)], 0.07 * kPairs) << "lag " << lag;
  }
  std::vector<uint32_t> y = Chain(500, kChain, &rng);
  const std::vector<CoupledSeries> self = {{y, y, {}}};
  EXPECT_LT(LaggedMutualInformation(self, 1)[1].p, 1e-6);
}

TEST(TransferEntropyTest, MembersOfDifferentLengthsAreRefused) {
  const std::vector<CoupledSeries> members = {{{0, 1, 0}, {1, 1}, {}}};
  EXPECT_THROW(TransferEntropy(members, 1), std::invalid_argument);
  EXPECT_THROW(TransferEntropy(members, 0), std::invalid_argument);
}

}  // namespace
}  // namespace mirvo

namespace mirvo::testing {
namespace {

TEST(CouplingRunTest, ColumnsOfATableAndThePooledGroups) {
  // The period-4 pair of above in two groups, each four periods and one code.
  std::string table = "id,y,x\n";
  for (const char* id : {"a", "b"}) {
    for (int t = 0; t < 17; ++t) {
      table += std::string(id) + "," + ((t / 2) % 2 ? "up" : "down") + "," +
               (((t + 1) / 2) % 2 ? "1" : "0") + "\n";
    }
  }
  const std::string path = WriteTempFile("coupled.csv", table);
  const RunResult csv = RunBinary({path, "-column", "y", "-te", "x", "-by", "id", "-csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // 16 observations a group, pooled: exactly 1 bit.
  EXPECT_EQ(csv.out.rfind("source,target,given,k,N,TE,G,df,p,log10_p,sparse,p_surrogate,q025_TE,"
                          "q975_TE\r\nx,y,,1,32,1,",
                          0),
            0u)
      << csv.out;
  const RunResult json = RunBinary({path, "-column", "y", "-te", "x", "-k", "2", "-mi", "x",
                                    "-lags", "1", "-by", "id", "-json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"k\":2,\"N\":30,\"TE\":0,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"mutual_information\":{\"x\":\"x\",\"y\":\"y\",\"rows\":[\n{\"lag\":0,"
                          "\"N\":34,"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"lag\":1,\"N\":32,\"MI\":1,"), std::string::npos) << json.out;
  // Without -by the groups are one series: a window crosses the joint.
  const RunResult one = RunBinary({path, "-column", "y", "-te", "x", "-csv"});
  EXPECT_NE(one.out.find("\r\nx,y,,1,33,"), std::string::npos) << one.out;
  // -mi with -te reads its own column: the same rows as -mi alone.
  const RunResult both = RunBinary({path, "-column", "y", "-te", "x", "-mi", "id", "-json"});
  const RunResult alone = RunBinary({path, "-column", "y", "-mi", "id", "-json"});
  const auto rows = [](const std::string& out) { return out.substr(out.find("\"mutual_information\"")); };
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(rows(both.out), rows(alone.out));
  EXPECT_NE(both.out.find("{\"x\":\"id\",\"y\":\"y\""), std::string::npos) << both.out;
}

TEST(CouplingRunTest, ADroppedRecordPartsTheSeries) {
  // Under -missing skip the records either side of an empty field are no
  // neighbours: 3 + 4 codes give (3 - 1) + (4 - 1) observations, not 6.
  const std::string path = WriteTempFile("coupled-gap.csv", "y,x\nA,B\nB,A\nA,A\nB,\nA,B\nB,B\nA,A\nB,A\n");
  const RunResult r = RunBinary({path, "-column", "y", "-te", "x", "-missing", "skip", "-json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"dropped\":1,\"series\":1,\"segments\":2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"k\":1,\"N\":5,"), std::string::npos) << r.out;
}

TEST(CouplingRunTest, Errors) {
  const std::string path = WriteTempFile("coupled-errors.csv", "y,x\nA,B\nB,A\nA,A\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{path, "-te", "x"}, "\nMIRVO error: Optional argument -te needs:  -column\n" + kUsageAndBanner},
      {{path, "-column", "y", "-given", "x"},
       "\nMIRVO error: Optional argument -given needs:  -te\n" + kUsageAndBanner},
      {{path, "-column", "y", "-mi", "x", "-k", "2"},
       "\nMIRVO error: Optional argument -k needs:  -te\n" + kUsageAndBanner},
      {{path, "-column", "y", "-te", "x", "-lags", "2"},
       "\nMIRVO error: Optional argument -lags needs:  -mi\n" + kUsageAndBanner},
      {{path, "-column", "y", "-te", "x", "-x"},
       "\nMIRVO error: Optional argument -te cannot be combined with:  -x\n" + kUsageAndBanner},
      {{path, "-column", "y", "-mi", "x", "-shuffle", "9"},
       "\nMIRVO error: Optional argument -mi cannot be combined with:  -shuffle\n" + kUsageAndBanner},
      {{path, "-column", "y", "-te", "z"},
       "\nMIRVO error: Column not found in the header of the data file:  z (a comma-separated "
       "header of: y, x).\n" + kBlankAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace mirvo::testing
