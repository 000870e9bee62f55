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

}  // namespace
}  // namespace mirvo::testing
