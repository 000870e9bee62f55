// CompensatedSum against an exact integer sum: within its stated error bound on sums built to
// cancel, where a plain loop of doubles is not, and its rules for zero and infinite terms.
#include "analysis/compensated_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

using Int128 = __int128;

// Every term is a whole multiple of 2^-kScaleBits, and so is every rounded sum of them (below
// 2^(53 - kScaleBits) such a number is a double exactly; above, its ulp is a multiple of
// 2^-kScaleBits), so sums and errors are exact integers in that unit.
constexpr int kScaleBits = 40;
const long double kU = std::ldexp(1.0L, -53);

// x in units of 2^-kScaleBits; counts in *inexact a number that is no whole multiple of it.
Int128 Scaled(double x, size_t* inexact) {
  const long double s = std::ldexp(static_cast<long double>(x), kScaleBits);
  *inexact += s != std::trunc(s);
  return static_cast<Int128>(s);
}

long double Unscaled(Int128 s) { return std::ldexp(static_cast<long double>(s), -kScaleBits); }

Int128 Abs(Int128 x) { return x < 0 ? -x : x; }

struct Exact {
  Int128 sum = 0;
  Int128 absSum = 0;
  size_t inexact = 0;  // terms the sums cannot hold exactly: none, for a sound case
};

Exact ExactSum(const std::vector<double>& terms) {
  Exact e;
  for (const double x : terms) {
    const Int128 s = Scaled(x, &e.inexact);
    e.sum += s;
    e.absSum += Abs(s);
  }
  return e;
}

// The bound a sum that moves meets: 2u |sum| + n u^2 sum |terms|, far
// inside the one the header states (SquaredBound), and beyond a plain loop.
long double StatedBound(const Exact& e, size_t n) {
  return 2 * kU * std::fabs(Unscaled(e.sum)) +
         static_cast<long double>(n) * kU * kU * Unscaled(e.absSum);
}

// The header's bound, u |sum| + gamma_(n-1)^2 sum |terms|.
long double SquaredBound(const Exact& e, size_t n) {
  const long double n1u = static_cast<long double>(n - 1) * kU;
  const long double gamma = n1u / (1 - n1u);
  return kU * std::fabs(Unscaled(e.sum)) + gamma * gamma * Unscaled(e.absSum);
}

// The terms summed compensated and by a plain loop.
struct Sums {
  double compensated = 0;
  double plain = 0;
};
Sums SumBoth(const std::vector<double>& terms) {
  CompensatedSum sum;
  Sums both;
  for (const double x : terms) {
    sum.Add(x);
    both.plain += x;
  }
  both.compensated = sum.value();
  return both;
}

long double ErrorOf(double value, const Exact& e) {
  size_t inexact = 0;
  const Int128 error = Abs(Scaled(value, &inexact) - e.sum);
  EXPECT_EQ(inexact, 0u) << value << " is no multiple of 2^-" << kScaleBits;
  return Unscaled(error);
}

// m 2^e with m of up to 53 bits (fewer at random, for terms of every length), e in
// [minExp, maxExp], either sign.
double MixedTerm(SplitMix64* rng, int minExp, int maxExp) {
  const uint64_t m = rng->Next() >> (11 + rng->Below(53));
  const int e = minExp + static_cast<int>(rng->Below(static_cast<uint64_t>(maxExp - minExp + 1)));
  const double x = std::ldexp(static_cast<double>(m), e);
  return rng->Below(2) == 0 ? x : -x;
}

void Shuffle(std::vector<double>* v, SplitMix64* rng) {
  for (size_t i = v->size(); i > 1; --i) std::swap((*v)[i - 1], (*v)[rng->Below(i)]);
}

constexpr size_t kMillion = 1000000;

// 2^-40 .. 2^63 in size: a million of them stay below 2^127 in units of 2^-40.
constexpr int kMinExp = -kScaleBits;
constexpr int kMaxExp = 10;

std::vector<double> CancelledMixedTerms(SplitMix64* rng) {
  std::vector<double> terms;
  const size_t small = 20;
  for (size_t i = 0; i < (kMillion - small) / 2; ++i) {
    const double x = MixedTerm(rng, kMinExp, kMaxExp);
    terms.push_back(x);
    terms.push_back(-x);
  }
  // What is left once the large terms cancel.
  for (size_t i = 0; i < small; ++i) terms.push_back(MixedTerm(rng, kMinExp, -20));
  Shuffle(&terms, rng);
  return terms;
}

std::vector<double> RandomMixedTerms(SplitMix64* rng) {
  std::vector<double> terms(kMillion);
  for (double& x : terms) x = MixedTerm(rng, kMinExp, kMaxExp);
  return terms;
}

// 2^40 / k to the nearest double, k = 1 .. n, signs alternating: terms of 2^20 and more, so
// multiples of 2^-32.
std::vector<double> Alternating(size_t n) {
  std::vector<double> terms(n);
  for (size_t k = 1; k <= n; ++k) {
    const double x = std::ldexp(1.0, 40) / static_cast<double>(k);
    terms[k - 1] = k % 2 == 1 ? x : -x;
  }
  return terms;
}

// A huge term, n small ones each below half its ulp, and the huge one taken away.
std::vector<double> LostAgainstHuge(double huge, double small, size_t n) {
  std::vector<double> terms(n + 2, small);
  terms.front() = huge;
  terms.back() = -huge;
  return terms;
}

TEST(CompensatedSumTest, StaysWithinItsBoundWhereAPlainLoopDoesNot) {
  struct Case {
    const char* name;
    std::vector<double> terms;
    // Built so that a plain loop loses more than the bound: the large terms cancel and leave
    // small ones that a plain loop rounded away against them.
    bool plainFails;
  };
  SplitMix64 rng(58);
  const double p60 = std::ldexp(1.0, 60);
  const Case cases[] = {
      {"empty", {}, false},
      {"one term", {-1234.5625}, false},
      {"exact small terms", {0.5, 0.25, -0.125, 3, 1024}, false},
      // A plain loop: 2^60 + 1 and + 2^-20 round to 2^60, which cancels, leaving 3 of
      // 4 + 2^-20.
      {"huge +x and -x, small between", {p60, 1, std::ldexp(1.0, -20), -p60, 3}, true},
      // 2^53 + 1 is a tie, rounded to the even 2^53: a plain loop ends at 0, not 1000.
      {"ones lost against 2^53", LostAgainstHuge(std::ldexp(1.0, 53), 1, 1000), true},
      {"a million mixed terms, each cancelled", CancelledMixedTerms(&rng), true},
      {"a million mixed terms, random signs", RandomMixedTerms(&rng), false},
      {"alternating 2^40 / k", Alternating(kMillion), false},
      {"alternating 2^40 / k, odd count", Alternating(kMillion - 1), false},
  };
  for (const Case& c : cases) {
    const Exact exact = ExactSum(c.terms);
    ASSERT_EQ(exact.inexact, 0u) << c.name;
    const long double bound = StatedBound(exact, c.terms.size());
    const Sums sums = SumBoth(c.terms);
    EXPECT_LE(ErrorOf(sums.compensated, exact), bound) << c.name;
    if (c.plainFails) {
      EXPECT_GT(ErrorOf(sums.plain, exact), bound) << c.name << ": plain loop";
    }
  }
}

// While the running sum stands still (every term below half its ulp), the compensation is
// itself a plain sum of the small terms, so its error grows as n^2 u^2 sum |terms|, not
// n u^2: this holds it to the bound Ogita, Rump and Oishi (SIAM J. Sci. Comput. 26, 2005)
// prove for the same sum of exact errors, u |sum| + gamma(n - 1)^2 sum |terms|.
TEST(CompensatedSumTest, StaysWithinTheSquaredBoundWhenTheSumStandsStill) {
  struct Case {
    const char* name;
    std::vector<double> terms;
  };
  const double p53 = std::ldexp(1.0, 53);
  const Case cases[] = {
      // 1 - 2^-40 has bits the growing compensation rounds off at every step.
      {"a million of 1 - 2^-40 against 2^53",
       LostAgainstHuge(p53, 1 - std::ldexp(1.0, -40), kMillion)},
      {"a million of 0.75 + 2^-40 against 2^53",
       LostAgainstHuge(p53, 0.75 + std::ldexp(1.0, -40), kMillion)},
  };
  for (const Case& c : cases) {
    const Exact exact = ExactSum(c.terms);
    ASSERT_EQ(exact.inexact, 0u) << c.name;
    const Sums sums = SumBoth(c.terms);
    EXPECT_LE(ErrorOf(sums.compensated, exact), SquaredBound(exact, c.terms.size())) << c.name;
    // A plain loop ends at 0: each small term rounds away against 2^53.
    EXPECT_EQ(sums.plain, 0) << c.name;
  }
}

TEST(CompensatedSumTest, AddingZeroLeavesItUnchanged) {
  struct Case {
    const char* name;
    std::vector<double> terms;
  };
  const double p60 = std::ldexp(1.0, 60);
  const Case cases[] = {
      {"empty", {}},
      {"exact", {1.5, -3}},
      // A compensation of 1 beside the running sum.
      {"compensated", {p60, 1}},
      {"cancelled to a compensation alone", {p60, 1, -p60}},
      {"negative", {-p60, -1}},
  };
  for (const Case& c : cases) {
    CompensatedSum sum;
    for (const double x : c.terms) sum.Add(x);
    const double before = sum.value();
    sum.Add(0.0);
    EXPECT_EQ(sum.value(), before) << c.name << ": +0";
    sum.Add(-0.0);
    EXPECT_EQ(sum.value(), before) << c.name << ": -0";
    EXPECT_EQ(std::signbit(sum.value()), std::signbit(before)) << c.name;
  }
}

TEST(CompensatedSumTest, AnInfiniteTermMakesTheValueInfinite) {
  struct Case {
    const char* name;
    std::vector<double> terms;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  const double p60 = std::ldexp(1.0, 60);
  const Case cases[] = {
      {"alone", {inf}, inf},
      {"negative alone", {-inf}, -inf},
      {"after finite terms", {1, 2, inf}, inf},
      {"after a compensation", {p60, 1, -p60, inf}, inf},
      {"before finite terms", {inf, 1, -p60, big}, inf},
      {"negative among the largest doubles", {big, -inf, big, -big}, -inf},
  };
  for (const Case& c : cases) {
    CompensatedSum sum;
    for (const double x : c.terms) sum.Add(x);
    EXPECT_EQ(sum.value(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mirvo
