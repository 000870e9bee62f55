// The statistics of series longer than 2700 codes against an independent
// computation: patterns counted in a hash map, every sum in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/series_analysis.h"
#include "run/library.h"

namespace mirvo {
namespace {

struct Row {
  long double chi2 = 0;
  int df = 0;
  long double Hs = 0;
};

// The definitions as written: cells are the patterns seen more than once
// (E = W times the code probabilities) and, when any pattern is seen once,
// one cell of all those (E = W minus the other cells' E); at C = 1 every
// code is a cell with E = N / K. chi^2 = 2 sum O ln(O / E), Hs = -sum p ln p.
std::vector<Row> Oracle(const std::string& s, int c) {
  const size_t N = s.size();
  std::map<char, long double> prob;
  for (const char ch : s) prob[ch] += 1;
  for (auto& [ch, n] : prob) n /= static_cast<long double>(N);
  const long double K = static_cast<long double>(prob.size());
  std::vector<Row> rows;
  for (int C = 1; C <= c; ++C) {
    const size_t W = N - static_cast<size_t>(C) + 1;
    std::unordered_map<std::string_view, int64_t> counts;
    for (size_t i = 0; i < W; ++i) ++counts[std::string_view(s).substr(i, static_cast<size_t>(C))];
    Row row;
    long double sumE = 0;
    int64_t singles = 0;
    int repeated = 0;
    for (const auto& [text, n] : counts) {
      const long double O = static_cast<long double>(n);
      const long double p = O / static_cast<long double>(W);
      row.Hs -= p * std::log(p);
      if (C == 1) {
        row.chi2 += 2 * O * std::log(O / (static_cast<long double>(N) / K));
      } else if (n > 1) {
        long double E = static_cast<long double>(W);
        for (const char ch : text) E *= prob[ch];
        sumE += E;
        row.chi2 += 2 * O * std::log(O / E);
        ++repeated;
      } else {
        ++singles;
      }
    }
    if (C == 1) {
      row.df = static_cast<int>(counts.size()) - 1;
    } else {
      const long double g = static_cast<long double>(singles);
      if (singles > 0) row.chi2 += 2 * g * std::log(g / (static_cast<long double>(W) - sumE));
      row.df = singles > 0 ? repeated : repeated - 1;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Iid(int n, const std::string& alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int i = 0; i < n; ++i) s += alphabet[pick(rng)];
  return s;
}

// Stays on its state with probability 0.9, else draws one of three.
std::string Sticky(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::string s;
  char x = 'A';
  for (int i = 0; i < n; ++i) {
    if (u(rng) < 0.1) x = static_cast<char>('A' + static_cast<int>(u(rng) * 3));
    s += x;
  }
  return s;
}

// 20 letters, letter k with weight 2^-k.
std::string Skewed(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> w;
  for (int k = 0; k < 20; ++k) w.push_back(std::ldexp(1.0, -k));
  std::discrete_distribution<int> pick(w.begin(), w.end());
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + pick(rng));
  return s;
}

// A random block of 1000 codes over 3 letters, repeated.
std::string Periodic(int n, uint32_t seed) {
  const std::string block = Iid(1000, "ABC", seed);
  std::string s;
  while (static_cast<int>(s.size()) < n) s += block;
  s.resize(static_cast<size_t>(n));
  return s;
}

struct Case {
  const char* name;
  std::string codes;
  int c;
};

std::vector<Case> Cases() {
  return {
      {"iid ACGT 10^6", Iid(1'000'000, "ACGT", 1), 13},
      {"sticky 3 states", Sticky(300'000, 2), 14},
      {"skewed 20 letters", Skewed(200'000, 3), 6},
      {"period 1000", Periodic(200'000, 4), 12},
  };
}

void ExpectRelative(long double want, double got, const std::string& what) {
  ASSERT_TRUE(std::isfinite(got)) << what;
  const long double scale = std::max<long double>(std::fabs(want), 1e-300L);
  EXPECT_LE(std::fabs(static_cast<long double>(got) - want) / scale, 1e-9L)
      << what << ": " << static_cast<double>(want) << " wanted, " << got << " given";
}

TEST(WideStatsTest, StatisticsMatchAnIndependentComputation) {
  for (const Case& k : Cases()) {
    const std::vector<Row> want = Oracle(k.codes, k.c);
    std::map<char, int> letters;
    for (const char ch : k.codes) letters[ch] = 1;
    // Lists printed (every record held) up to length 3, compact past it.
    const std::vector<FinalStatsRecord> got =
        AnalyseSeries(k.codes, static_cast<int>(letters.size()), k.c, nullptr, nullptr, 3);
    ASSERT_EQ(got.size(), want.size()) << k.name;
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string at = std::string(k.name) + " C = " + std::to_string(i + 1);
      EXPECT_TRUE(got[i].wide) << at;
      ExpectRelative(want[i].chi2, got[i].chi2, at + " chi^2");
      ExpectRelative(want[i].Hs, got[i].Hs, at + " Hs");
      EXPECT_EQ(got[i].df, want[i].df) << at;
      EXPECT_LE(got[i].Hs, std::log(static_cast<double>(got[i].nStar))) << at;
      EXPECT_DOUBLE_EQ(got[i].phi2, got[i].chi2 / got[i].nStar) << at;
    }
  }
}

TEST(WideStatsTest, FullAndCompactListsGiveTheSameRow) {
  // The second series' compact lists are long enough to be filled by
  // workers: the rows must still be those of one thread, bit for bit.
  struct Series {
    const char* name;
    std::string codes;
    int K;
  };
  const Series cases[] = {
      {"sticky 3 states", Sticky(100'000, 7), 3},
      {"iid ACGT 2 10^6", Iid(2'000'000, "ACGT", 5), 4},
  };
  for (const Series& k : cases) {
    const std::vector<FinalStatsRecord> full = AnalyseSeries(k.codes, k.K, 10, nullptr);
    const std::vector<FinalStatsRecord> compact =
        AnalyseSeries(k.codes, k.K, 10, nullptr, nullptr, 1);
    ASSERT_EQ(full.size(), compact.size()) << k.name;
    for (size_t i = 0; i < full.size(); ++i) {
      const std::string at = std::string(k.name) + " C = " + std::to_string(i + 1);
      EXPECT_EQ(full[i].chi2, compact[i].chi2) << at;
      EXPECT_EQ(full[i].Hs, compact[i].Hs) << at;
      EXPECT_EQ(full[i].df, compact[i].df) << at;
      EXPECT_EQ(full[i].trM, compact[i].trM) << at;
    }
  }
}

TEST(WideStatsTest, HsReachesButNeverPassesLnNStar) {
  // Past C = 16 almost every window of i.i.d. codes is distinct, so Hs sits
  // at its bound, where rounding could push a sum of 10^5 terms past it.
  const std::string codes = Iid(200'000, "ACGT", 11);
  const std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, 4, 24, nullptr, nullptr, 1);
  for (const FinalStatsRecord& r : rows) {
    EXPECT_LE(r.Hs, std::log(static_cast<double>(r.nStar))) << "C = " << r.C;
  }
  EXPECT_NEAR(rows.back().Hs, std::log(static_cast<double>(rows.back().nStar)), 1e-4);
}

TEST(WideStatsTest, CsvWritesTheDoubles) {
  // The CSV of a long series reads back as the double the analysis holds,
  // not as a float.
  const std::string codes = Iid(5000, "AB", 5);
  const LibraryRun run = RunOnMemory({"-max", "5000", "-c", "3", "-csv"}, codes);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<FinalStatsRecord> rows = AnalyseSeries(codes, 2, 3, nullptr);
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // header
  for (const FinalStatsRecord& r : rows) {
    ASSERT_TRUE(std::getline(lines, line));
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 9u) << line;
    EXPECT_EQ(std::stod(fields[4]), r.chi2) << line;
    EXPECT_EQ(std::stod(fields[8]), r.Hs) << line;
    EXPECT_NE(static_cast<double>(static_cast<float>(r.Hs)), r.Hs) << "a float by chance";
  }
}

}  // namespace
}  // namespace mirvo
