// Where single-precision storage underflows, the report shows finite values
// (or an honest inf), never nan. Expected rows worked out in double with
// explicit float rounding at every stored value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

std::string Repeat(const std::string& block, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += block;
  return s;
}

TEST(PrecisionTest, UnderflowedExpectationOfARepeatedPattern) {
  // AB x 200 at C = 158: W = 243, the float product 243 * 0.5^158 is 0,
  // so Sq Dev = count * (ln count - ln 243 - 158 ln 0.5):
  // 122 * 108.828 = 13277.042 and 121 * 108.837 = 13167.218.
  const std::string codes = Repeat("AB", 200);
  const RunResult r = RunOnContent(codes, {});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string a = codes.substr(0, 158);
  const std::string b = codes.substr(1, 158);
  EXPECT_NE(r.out.find("\n" + a + " y   122     0.000     0.502     0.346 13277.042\n" + b +
                       " y   121     0.000     0.498     0.347 13167.218\n"),
            std::string::npos);
  // chi^2 = 2 (13277.042 + 13167.218); Ht = 1/158.
  EXPECT_NE(r.out.find("\n 158    2     0.006     1.006 52888.520     1    243   217.648     0.693\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("inf"), std::string::npos);
}

TEST(PrecisionTest, PooledCellWithoutExpectedCount) {
  // A dominant code: at C = 3 the patterns seen more than once take all of
  // W at float precision, leaving the cell of BBB (seen once) nothing.
  const std::string tail = "BBBAABABBABAA";
  const RunResult r = RunOnContent(std::string(2700 - tail.size(), 'A') + tail, {"-c", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nBBB                  -     1     0.000     0.000     0.003       inf\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n   3    2     0.333     1.396       inf     7   2698       inf"),
            std::string::npos);
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  EXPECT_EQ(r.out.find("-0.000"), std::string::npos);
}

TEST(PrecisionTest, NoNanInDegenerateReports) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
  };
  std::vector<Case> cases;
  const std::string letters = "ABCDEFGH";
  for (int k = 2; k <= 8; ++k) {
    cases.push_back({"periodic", Repeat(letters.substr(0, static_cast<size_t>(k)), 2700 / k), {}});
  }
  cases.push_back({"one code", std::string(2700, 'Q'), {}});
  cases.push_back({"skewed", std::string(2600, 'A') + Repeat("AB", 20) + Repeat("ABB", 20), {}});
  cases.push_back({"identical lines", Repeat("ABCD ", 500), {"-Ae"}});
  cases.push_back({"identical lines pooled", Repeat("ABCD ", 500) + "ABCE", {"-Ae", "-Az"}});
  // The extended statistics of the same series: entropies of 0, a single
  // cell (no p), a chi^2 of inf (p of 0), every pattern seen once.
  cases.push_back({"one code -x", std::string(2700, 'Q'), {"-x", "-p", "-1"}});
  cases.push_back({"periodic -x", Repeat("AB", 1350), {"-x", "-p", "-1"}});
  cases.push_back({"skewed -x", std::string(2600, 'A') + Repeat("AB", 20) + Repeat("ABB", 20),
                   {"-x", "-p", "-1"}});
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.content, c.options);
    EXPECT_EQ(r.status, 0) << c.name << " " << c.content.size();
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << c.name << " " << c.content.size();
  }
}

}  // namespace
}  // namespace mirvo::testing
