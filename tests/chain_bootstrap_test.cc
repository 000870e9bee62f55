// The chain fitted to a series and the bootstrap limits drawn from it:
// the draws follow the fitted transitions, and the limits hold the true
// entropies of known chains as often as a 95% interval should.
#include "analysis/chain_bootstrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/series_analysis.h"
#include "base/random.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

TEST(FittedChainTest, DrawsFollowTheFittedTransitions) {
  struct Case {
    const char* name;
    std::string codes;
    int k;
  };
  const Case cases[] = {
      {"order 1", "ABACABBACCABAB", 1},
      {"order 2", "AABABBBAABAAAB", 2},
      {"order 0: the codes' frequencies", "AAAB", 0},
      {"a context seen only at the end", "AAAAB", 1},
  };
  for (const Case& c : cases) {
    const FittedChain<char> chain(c.codes, c.k);
    // The transitions seen, by context.
    std::map<std::string, std::map<char, int>> seen;
    for (size_t t = 0; t + static_cast<size_t>(c.k) < c.codes.size(); ++t) {
      ++seen[c.codes.substr(t, static_cast<size_t>(c.k))][c.codes[t + static_cast<size_t>(c.k)]];
    }
    const std::string first = c.codes.substr(0, static_cast<size_t>(c.k));
    std::map<std::string, std::map<char, int>> drawn;
    SplitMix64 rng(7);
    std::string out;
    for (int rep = 0; rep < 200; ++rep) {
      chain.Draw(200, &rng, &out);
      ASSERT_EQ(out.size(), 200u) << c.name;
      EXPECT_EQ(out.substr(0, first.size()), first) << c.name;
      for (size_t t = 0; t + static_cast<size_t>(c.k) < out.size(); ++t) {
        std::string context = out.substr(t, static_cast<size_t>(c.k));
        // A context without successors goes on as the first context does.
        if (!seen.contains(context)) context = first;
        ++drawn[context][out[t + static_cast<size_t>(c.k)]];
      }
    }
    for (const auto& [context, next] : drawn) {
      ASSERT_TRUE(seen.contains(context)) << c.name << " " << context;
      int total = 0, drawnTotal = 0;
      for (const auto& [x, n] : seen.at(context)) total += n;
      for (const auto& [x, n] : next) drawnTotal += n;
      for (const auto& [x, n] : next) {
        ASSERT_TRUE(seen.at(context).contains(x)) << c.name << ": " << context << " -> " << x;
        // Within 5 standard errors of the fitted probability.
        const double p = static_cast<double>(seen.at(context).at(x)) / total;
        const double share = static_cast<double>(n) / drawnTotal;
        EXPECT_NEAR(share, p, 5 * std::sqrt(p * (1 - p) / drawnTotal) + 1e-12)
            << c.name << ": " << context << " -> " << x;
      }
    }
  }
}

// A chain of order k over 3 states given by its transition probabilities,
// the rows of each context in the order of its number (base 3).
struct KnownChain {
  int k;
  std::vector<std::vector<double>> P;

  int Context(const std::string& codes, size_t t) const {
    int c = 0;
    for (int i = 0; i < k; ++i) c = 3 * c + (codes[t + static_cast<size_t>(i)] - 'A');
    return c;
  }
  std::string Draw(size_t n, SplitMix64* rng) const {
    std::string x;
    for (int i = 0; i < k; ++i) x += static_cast<char>('A' + rng->Below(3));
    while (x.size() < n) {
      const std::vector<double>& row = P[static_cast<size_t>(Context(x, x.size() - static_cast<size_t>(k)))];
      const double u = static_cast<double>(rng->Next() >> 11) * 0x1p-53;
      int next = 0;
      for (double run = row[0]; u >= run && next < 2; run += row[static_cast<size_t>(++next)]) {
      }
      x += static_cast<char>('A' + next);
    }
    return x;
  }
  // The stationary law of the contexts, by iterating the chain's law.
  std::vector<double> Stationary() const {
    const size_t n = P.size();
    std::vector<double> pi(n, 1.0 / static_cast<double>(n));
    for (int it = 0; it < 5000; ++it) {
      std::vector<double> next(n, 0);
      for (size_t c = 0; c < n; ++c) {
        for (int x = 0; x < 3; ++x) next[(c * 3 + static_cast<size_t>(x)) % n] += pi[c] * P[c][static_cast<size_t>(x)];
      }
      pi = next;
    }
    return pi;
  }
  // The entropy rate in bits per code and the entropy of one code in nats.
  double Rate() const {
    const std::vector<double> pi = Stationary();
    double h = 0;
    for (size_t c = 0; c < P.size(); ++c) {
      for (const double p : P[c]) h -= pi[c] * p * std::log2(p);
    }
    return h;
  }
  double OneCode() const {
    const std::vector<double> pi = Stationary();
    std::vector<double> q(3, 0);
    // A context's last state is the code at its end.
    for (size_t c = 0; c < P.size(); ++c) q[c % 3] += pi[c];
    if (k == 0) q = P[0];
    double H = 0;
    for (const double p : q) H -= p * std::log(p);
    return H;
  }
};

// The share of 200 series of 1000 codes whose limits hold the true value:
// Hs at C = 1 against the entropy of one code, h at C = k + 1 against the
// entropy rate.
std::pair<double, double> Coverage(const KnownChain& chain, uint64_t seed) {
  SplitMix64 rng(seed);
  const int C = chain.k + 1;
  const double rate = chain.Rate(), one = chain.OneCode();
  int holdsOne = 0, holdsRate = 0;
  constexpr int kSeries = 200;
  for (int s = 0; s < kSeries; ++s) {
    const std::string x = chain.Draw(1000, &rng);
    std::set<char> states(x.begin(), x.end());
    const std::vector<FinalStatsRecord> rows =
        AnalyseSeries<char>(x, static_cast<int>(states.size()), C, nullptr, nullptr, 0);
    const BootstrapLimits limits =
        RunChainBootstrap<char>(x, static_cast<int>(states.size()), rows, 199, seed + s, 2, chain.k);
    const BootstrapRow& first = limits.rows[0];
    const BootstrapRow& last = limits.rows[static_cast<size_t>(C) - 1];
    holdsOne += first.Hs->q025 <= one && one <= first.Hs->q975 ? 1 : 0;
    holdsRate += last.h->q025 <= rate && rate <= last.h->q975 ? 1 : 0;
  }
  return {holdsOne / static_cast<double>(kSeries), holdsRate / static_cast<double>(kSeries)};
}

TEST(ChainBootstrapTest, LimitsHoldTheTrueEntropiesAsA95PercentIntervalShould) {
  const KnownChain first{1, {{0.6, 0.3, 0.1}, {0.2, 0.5, 0.3}, {0.3, 0.3, 0.4}}};
  std::vector<std::vector<double>> rows;
  // An order-2 chain whose next code leans on the one two back, and
  // towards A: its codes are not equally frequent.
  for (int c = 0; c < 9; ++c) {
    const int twoBack = c / 3;
    std::vector<double> row = {0.3, 0.1, 0.1};
    row[static_cast<size_t>(twoBack)] += 0.5;
    rows.push_back(row);
  }
  const KnownChain second{2, rows};
  struct Case {
    const char* name;
    const KnownChain* chain;
  };
  for (const Case& c : {Case{"order 1, C = 2", &first}, Case{"order 2, C = 3", &second}}) {
    const auto [one, rate] = Coverage(*c.chain, 41);
    EXPECT_GE(one, 0.90) << c.name << ": Hs at C = 1";
    EXPECT_LE(one, 0.98) << c.name << ": Hs at C = 1";
    EXPECT_GE(rate, 0.90) << c.name << ": h";
    EXPECT_LE(rate, 0.98) << c.name << ": h";
  }
}

TEST(ChainBootstrapTest, TheLimitsDoNotDependOnTheThreads) {
  SplitMix64 rng(3);
  std::string x;
  for (int i = 0; i < 500; ++i) x += static_cast<char>('A' + rng.Below(4));
  const std::vector<FinalStatsRecord> rows = AnalyseSeries<char>(x, 4, 3, nullptr, nullptr, 0);
  const BootstrapLimits one = RunChainBootstrap<char>(x, 4, rows, 59, 9, 1, 1);
  const BootstrapLimits four = RunChainBootstrap<char>(x, 4, rows, 59, 9, 4, 1);
  ASSERT_EQ(one.rows.size(), 3u);
  for (size_t i = 0; i < one.rows.size(); ++i) {
    EXPECT_EQ(one.rows[i].Hs->q025, four.rows[i].Hs->q025);
    EXPECT_EQ(one.rows[i].h->q975, four.rows[i].h->q975);
    EXPECT_LT(one.rows[i].Hs->q025, one.rows[i].Hs->q975);
    EXPECT_LT(one.rows[i].h->q025, one.rows[i].h->q975);
  }
}

}  // namespace
}  // namespace mirvo


namespace mirvo::testing {
namespace {

TEST(BootstrapRunTest, TablesColumnsAndDocument) {
  SplitMix64 rng(5);
  std::string codes;
  for (int i = 0; i < 600; ++i) codes += static_cast<char>('A' + rng.Below(3));
  const std::string data = WriteTempFile("bootstrap.txt", codes);
  const RunResult text = RunBinary({data, "-c", "3", "-p", "-1", "-bootstrap", "99"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("                           Bootstrap Limits\n"), std::string::npos);
  EXPECT_NE(text.out.find("MIRVO: 99 series from the Markov chain of order 1 fitted to the series, "
                          "seed 1;\n"),
            std::string::npos)
      << text.out;
  const RunResult csv = RunBinary({data, "-c", "3", "-bootstrap", "99", "-keep", "0", "-csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs,ci025_Hs,ci975_Hs,ci025_h,ci975_h\r\n", 0),
            0u);
  const RunResult json = RunBinary({data, "-c", "3", "-bootstrap", "99", "-seed", "4", "-json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"bootstrap\":{\"B\":99,\"seed\":4,\"keep\":1,\"interval\":\"bias-corrected percentile\","
                          "\"level\":0.95,\"rows\":[\n{\"C\":1,\"ci025_Hs\":"),
            std::string::npos)
      << json.out;
  // The same seed, the same limits on any number of threads.
  EXPECT_EQ(RunBinary({data, "-c", "3", "-bootstrap", "99", "-seed", "4", "-json", "-threads", "1"}).out,
            json.out);
  // Without the option every byte is as before.
  EXPECT_EQ(RunBinary({data, "-c", "3", "-csv"}).out.rfind("C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs\r\n1,", 0),
            0u);
}

TEST(BootstrapRunTest, Errors) {
  const std::string data = WriteTempFile("bootstrap-errors.txt", "ABAABBAB");
  const std::string values = WriteTempFile("bootstrap-values.txt", "0.1 0.5 0.2 0.9 0.4 0.3");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{data, "-bootstrap", "0"},
       "\nMIRVO error: Invalid value for optional argument -bootstrap:  0\n" + kUsageAndBanner},
      {{data, "-bootstrap", "9", "-keep", "8"},
       "\nMIRVO error: Series too short for optional argument -bootstrap:  N = 8, and a chain of "
       "order 8 needs more than 8 codes.\n" + kBlankAndBanner},
      {{data, "-keep", "1"},
       "\nMIRVO error: Optional argument -keep needs:  -shuffle or -bootstrap\n" + kUsageAndBanner},
      {{values, "-ordinal", "2", "-bootstrap", "9"},
       "\nMIRVO error: Optional argument -bootstrap cannot be combined with:  -ordinal\n" +
           kUsageAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
  // A pooled series of two segments has no one chain to draw from.
  const std::string list = WriteTempFile("bootstrap-list.txt", data + "\n" + data + "\n");
  const RunResult pooled = RunBinary({list, "-manifest", "-pool", "-bootstrap", "9"});
  EXPECT_EQ(pooled.status, 1);
  EXPECT_NE(pooled.err.find("Optional argument -bootstrap needs a series of one segment"),
            std::string::npos)
      << pooled.err;
}

}  // namespace
}  // namespace mirvo::testing
