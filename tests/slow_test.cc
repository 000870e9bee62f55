// Regular files past 2^31 letters or words: the counts must not wrap, and
// the error detail shows the true length; and the level of -x's p on long
// i.i.d. series.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reference.h"
#include "run_test_support.h"

namespace mirvo::testing {
namespace {

TEST(HugeInputTest, MoreThanTwoToThe31Letters) {
  const std::string data = ScratchDir() + "/letters.txt";
  const std::string err = ScratchDir() + "/letters.err";
  EXPECT_EQ(Shell("head -c 2147483649 /dev/zero | tr \"\\0\" A >" + data + " && \"$MIRVO\" " +
                  data + " >/dev/null 2>" + err + "; s=$?; rm -f " + data + "; exit $s"),
            1);
  EXPECT_EQ(ReadFile(err),
            "\nMIRVO error: Maximum list length exceeded:  Max = 2700, length = 2147483649.\n" +
                std::string(kMaxHint) + kBlankAndBanner);
}

TEST(HugeInputTest, MoreThanTwoToThe31Words) {
  const std::string data = ScratchDir() + "/words.txt";
  const std::string err = ScratchDir() + "/words.err";
  EXPECT_EQ(Shell("yes AB | head -n 2147483649 >" + data + " && \"$MIRVO\" " + data +
                  " -Ao >/dev/null 2>" + err + "; s=$?; rm -f " + data + "; exit $s"),
            1);
  EXPECT_EQ(ReadFile(err),
            "\nMIRVO error: Maximum number of lines exceeded:  Maximum number = 1000, number in "
            "file = 2147483649.\n" +
                kBlankAndBanner);
}

TEST(HugeInputTest, EndlessInputWithoutDataEnds) {
  // Inputs that never end and hold nothing to analyse: each stops after
  // 2^30 bytes without data, with its own message, instead of being read
  // forever.
  struct Case {
    const char* name;
    std::string command;
  };
  const Case cases[] = {
      {"zero bytes", "\"$MIRVO\" /dev/zero"},
      {"digits", "yes 1 | \"$MIRVO\" -"},
      {"separators as tokens", "yes , | \"$MIRVO\" - -tokens"},
      {"comments", "yes \"#\" | \"$MIRVO\" - -tokens"},
      {"blank lines", "yes \" \" | \"$MIRVO\" - -Ar"},
  };
  const std::string err = ScratchDir() + "/endless.err";
  for (const Case& c : cases) {
    EXPECT_EQ(Shell(c.command + " >/dev/null 2>" + err), 1) << c.name;
    EXPECT_EQ(ReadFile(err).rfind("\nMIRVO error: No data in data file:  ", 0), 0u)
        << c.name << ": " << ReadFile(err);
  }
}

// On 10^5 i.i.d. codes the rows that are not sparse reach further (skewed
// codes, longer lengths): they too reject at 5% in 2-8% of 600 series.
TEST(ChainTestLevelTest, LongIndependentSeries) {
  const std::vector<std::pair<const char*, std::vector<double>>> laws = {
      {"uniform 4", {1, 1, 1, 1}},
      {"skewed 4", {1, 0.3, 0.09, 0.027}},
      {"uniform 10", std::vector<double>(10, 1)},
      {"skewed 10", {1, 0.7, 0.49, 0.343, 0.24, 0.168, 0.118, 0.082, 0.058, 0.04}}};
  for (const auto& [name, weights] : laws) {
    const Rejections r = ChainTestRejections(weights, 100000, 600, 6, 777);
    for (size_t C = 2; C <= r.tested.size(); ++C) {
      const int tested = r.tested[C - 1];
      if (tested < 100) continue;
      const double share = static_cast<double>(r.rejected[C - 1]) / tested;
      EXPECT_GE(share, 0.02) << name << " C " << C << " of " << tested;
      EXPECT_LE(share, 0.08) << name << " C " << C << " of " << tested;
    }
  }
}

}  // namespace
}  // namespace mirvo::testing
