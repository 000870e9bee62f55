// Regular files past 2^31 letters or words: the counts must not wrap, and
// the error detail shows the true length.
#include <gtest/gtest.h>

#include <string>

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
                kBlankAndBanner);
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

}  // namespace
}  // namespace mirvo::testing
