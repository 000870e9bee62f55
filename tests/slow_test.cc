// Inputs past 2^31 letters or words, streamed through a pipe: the counts
// must not wrap, and the error detail shows the true length.
#include <gtest/gtest.h>

#include <string>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

TEST(HugeInputTest, MoreThanTwoToThe31Letters) {
  const std::string err = ScratchDir() + "/letters.err";
  EXPECT_EQ(Shell("head -c 2147483649 /dev/zero | tr \"\\0\" A | \"$MIRVO\" /dev/stdin >/dev/null 2>" +
                  err + "; exit ${PIPESTATUS[2]}"),
            1);
  EXPECT_EQ(ReadFile(err),
            "\nMIRVO error: Maximum list length exceeded:  Max = 2700, length = 2147483649.\n" + std::string(kBlankAndBanner));
}

TEST(HugeInputTest, MoreThanTwoToThe31Words) {
  const std::string err = ScratchDir() + "/words.err";
  EXPECT_EQ(Shell("yes AB | head -n 2147483649 | \"$MIRVO\" /dev/stdin -Ao >/dev/null 2>" + err +
                  "; exit ${PIPESTATUS[2]}"),
            1);
  EXPECT_EQ(ReadFile(err), "\nMIRVO error: Maximum number of lines exceeded:  Maximum number = 1000, number in file = 2147483649.\n" + std::string(kBlankAndBanner));
}

}  // namespace
}  // namespace mirvo::testing
