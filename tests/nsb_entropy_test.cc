// The NSB entropy against a published value and against a brute-force
// integration written out below, plus the cases where the answer is known.
#include "analysis/nsb_entropy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace mirvo {
namespace {

// The counts of a published package's own test, with 100 possible outcomes.
const std::vector<int64_t> kPublishedCounts = {4, 12, 4,  5, 3, 1,  5,  1, 2, 2,
                                               2, 2,  11, 3, 4, 12, 12, 1, 2};

// The NSB posterior moments by brute force (Nemenman, Shafee and Bialek
// 2002): a trapezoid over u = ln beta with step 1/128 from -60 to 36. For
// every case below the integrand is under e^-29 of its peak at both ends,
// and falls from there at least as e^-|u|; past beta = e^36 = 4e15 the
// prior density, 1 / (2 beta^2) as the difference of two trigammas of
// about 1 / beta, would be lost to rounding. The log evidence is summed as
// logs, ln Gamma(x + c) / Gamma(x) = sum_{k<c} ln(x + k); the moments of H
// at each beta are Wolpert and Wolf's (1995, Phys. Rev. E 52:6841) as
// printed, E[H^2] with its double sum written as the square of the single
// sum less the diagonal; and sd^2 = <E[H^2]> - mean^2.
NsbEntropy BruteForce(const std::vector<int64_t>& counts, double K) {
  using boost::math::digamma;
  using boost::math::trigamma;
  std::map<int64_t, double> classes;  // count -> outcomes with it
  double n = 0;
  double seen = 0;
  for (const int64_t c : counts) {
    classes[c] += 1;
    n += static_cast<double>(c);
    seen += 1;
  }
  if (K > seen) classes[0] += K - seen;

  const double step = 1.0 / 128;
  const int points = 96 * 128 + 1;
  std::vector<double> logEvidence(points), weight(points), h1(points), h2(points);
  double maxLog = -INFINITY;
  for (int i = 0; i < points; ++i) {
    const double beta = std::exp(-60 + i * step);
    const double a = n + K * beta;
    double logp = 0;
    for (int64_t k = 0; k < static_cast<int64_t>(n); ++k) logp -= std::log(K * beta + k);
    for (const auto& [c, r] : classes) {
      for (int64_t k = 0; k < c; ++k) logp += r * std::log(beta + k);
    }
    logEvidence[i] = logp;
    maxLog = std::max(maxLog, logp);
    // d xi / d beta times the Jacobian beta of u = ln beta.
    weight[i] = (K * trigamma(K * beta + 1) - trigamma(beta + 1)) * beta;

    double mean = digamma(a + 1);
    double single = 0, squares = 0, squaresPhi = 0, diagonal = 0;
    for (const auto& [c, r] : classes) {
      const double q = static_cast<double>(c) + beta;
      mean -= r * q / a * digamma(q + 1);
      const double phi = digamma(q + 1) - digamma(a + 2);
      single += r * q * phi;
      squares += r * q * q;
      squaresPhi += r * q * q * phi * phi;
      const double psi2 = digamma(q + 2) - digamma(a + 2);
      diagonal += r * q * (q + 1) * (psi2 * psi2 + trigamma(q + 2) - trigamma(a + 2));
    }
    const double offDiagonal = single * single - squaresPhi - trigamma(a + 2) * (a * a - squares);
    h1[i] = mean;
    h2[i] = (offDiagonal + diagonal) / (a * (a + 1));
  }
  double z = 0, m1 = 0, m2 = 0;
  for (int i = 0; i < points; ++i) {
    const double end = (i == 0 || i == points - 1) ? 0.5 : 1;
    const double w = end * std::exp(logEvidence[i] - maxLog) * weight[i];
    z += w;
    m1 += w * h1[i];
    m2 += w * h2[i];
  }
  const double mean = m1 / z;
  return {mean, std::sqrt(m2 / z - mean * mean)};
}

TEST(NsbEntropyTest, PublishedValue) {
  // As published. The values computed here, which the brute force below
  // and a 30-digit integration confirm to 1e-12, lie 4.7e-6 (mean) and
  // 2.2e-5 (sd) from them: the accuracy of the published digits.
  const NsbEntropy e = CalcNsbEntropy(kPublishedCounts, 100);
  EXPECT_NEAR(e.mean, 2.8060922529931225, 1e-5);
  EXPECT_NEAR(e.sd, 0.11945501149743358, 1e-4);
}

// Counts of the outcomes seen, and how many outcomes there are.
struct CountsCase {
  const char* name;
  std::vector<int64_t> counts;
  double K;
};

// The counts 1, 2, ..., n.
std::vector<int64_t> Ramp(int n) {
  std::vector<int64_t> counts;
  for (int c = 1; c <= n; ++c) counts.push_back(c);
  return counts;
}

TEST(NsbEntropyTest, AgreesWithBruteForce) {
  using Case = CountsCase;
  const Case cases[] = {
      {"the published counts", kPublishedCounts, 100},
      // All outcomes seen equally: the posterior runs out to large beta.
      {"8 outcomes seen 40 times each", std::vector<int64_t>(8, 40), 8},
      // Most outcomes unseen: the posterior sits at K beta of order 1.
      {"10 counts of 4^12 outcomes", {5, 3, 2, 2, 1, 1, 1, 1, 1, 1}, 16777216},
      // No coincidence: the posterior is spread from K beta ~ N to beta ~ 1.
      {"10 outcomes seen once of 4^12", std::vector<int64_t>(10, 1), 16777216},
      // No data: the prior itself.
      {"no counts", {}, 10},
      // Counts 1 to 40 once each: the functions of beta + count are carried
      // up from class to class and recomputed on the way.
      {"counts 1 to 40 of 100 outcomes", Ramp(40), 100},
  };
  // The brute force's <E[H^2]> - mean^2 cancels: for the counts seen 40
  // times, where sd^2 / mean^2 = 2e-6, it costs about 1e-9 of the sd.
  for (const Case& c : cases) {
    const NsbEntropy expected = BruteForce(c.counts, c.K);
    const NsbEntropy e = CalcNsbEntropy(c.counts, c.K);
    EXPECT_NEAR(e.mean, expected.mean, 1e-9 * expected.mean) << c.name;
    EXPECT_NEAR(e.sd, expected.sd, 1e-8 * expected.sd) << c.name;
  }
}

// A priori the entropy is uniform on [0, ln K]: its mean is ln K / 2. So
// it is after one count: its evidence is 1/K at every beta, and by symmetry
// E[H | n, beta] is the same for every outcome seen, hence equal to xi(beta).
TEST(NsbEntropyTest, MeanIsHalfTheLargestEntropyWithoutCoincidences) {
  for (const double K : {2.0, 10.0, 16777216.0, 4294967296.0}) {
    const double half = std::log(K) / 2;
    EXPECT_NEAR(CalcNsbEntropy(std::vector<int64_t>{}, K).mean, half, 1e-10 * half) << "no counts, K = " << K;
    EXPECT_NEAR(CalcNsbEntropy(std::vector<int64_t>{1}, K).mean, half, 1e-10 * half)
        << "one count, K = " << K;
  }
}

TEST(NsbEntropyTest, WithinTheRangeOfTheEntropy) {
  using Case = CountsCase;
  const Case cases[] = {
      {"one count of 2 outcomes", {7}, 2},
      {"one outcome seen a million times of 4^16", {1000000}, 4294967296},
      {"4 outcomes seen about 1000 times each", {1000, 1010, 990, 1005}, 4},
      {"the published counts", kPublishedCounts, 100},
      {"the published counts of 4^16", kPublishedCounts, 4294967296},
  };
  for (const Case& c : cases) {
    const NsbEntropy e = CalcNsbEntropy(c.counts, c.K);
    EXPECT_GT(e.mean, 0) << c.name;
    EXPECT_LT(e.mean, std::log(c.K)) << c.name;
    EXPECT_GT(e.sd, 0) << c.name;
  }
}

TEST(NsbEntropyTest, EdgeCases) {
  const NsbEntropy one = CalcNsbEntropy(std::vector<int64_t>{5}, 1);
  EXPECT_EQ(one.mean, 0);
  EXPECT_EQ(one.sd, 0);
  // Order and unseen outcomes given as 0 change nothing.
  const NsbEntropy e = CalcNsbEntropy(std::vector<int64_t>{3, 1, 2}, 10);
  const NsbEntropy shuffled = CalcNsbEntropy(std::vector<int64_t>{2, 0, 3, 1, 0}, 10);
  EXPECT_EQ(e.mean, shuffled.mean);
  EXPECT_EQ(e.sd, shuffled.sd);
  // Fewer outcomes than counts, a negative count, or no alphabet at all.
  EXPECT_TRUE(std::isnan(CalcNsbEntropy(std::vector<int64_t>{1, 2, 3}, 2).mean));
  EXPECT_TRUE(std::isnan(CalcNsbEntropy(std::vector<int64_t>{1, -2}, 4).mean));
  EXPECT_TRUE(std::isnan(
      CalcNsbEntropy(std::vector<int64_t>{1}, std::numeric_limits<double>::quiet_NaN()).mean));
}

}  // namespace
}  // namespace mirvo
