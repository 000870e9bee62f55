#include "run/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "run/driver.h"
#include "run/fatal.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

using testing::ErrorText;
using testing::RunBinary;
using testing::WriteTempFile;

TEST(ParseOptionValueTest, ConvertsAsAtoiAndSaturates) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"5", 5},
      {"5x", 5},
      {"  12", 12},
      {"+7", 7},
      {"-3", -3},
      {"abc", 0},
      {"", 0},
      {"-p", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOptionValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// Every argument error: message, detail and usage line, exit status 1, and
// the entry banner already on standard output.
TEST(CommandLineErrorsTest, ReportsEachErrorWithItsDetail) {
  const std::string data = WriteTempFile("cl.txt", "ABABABAB");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no arguments",
       {},
       ErrorText("Insufficient arguments: file name required as first argument.", "", true)},
      {"missing file",
       {"/nonexistent/data.txt"},
       ErrorText("Data file not found: ", "/nonexistent/data.txt", true)},
      {"directory as data file",
       {testing::ScratchDir()},
       ErrorText("Data file not found: ", testing::ScratchDir(), true)},
      {"unknown option", {data, "-x"}, ErrorText("Unrecognized optional argument: ", "-x", true)},
      {"unknown word", {data, "extra"}, ErrorText("Unrecognized argument: ", "extra", true)},
      {"-c without value", {data, "-c"}, ErrorText("Missing parameter after optional argument: ", "-c", true)},
      {"-p without value", {data, "-c", "2", "-p"}, ErrorText("Missing parameter after optional argument: ", "-p", true)},
      {"p above c",
       {data, "-p", "5", "-c", "3"},
       ErrorText("Specified partials p cannot be larger than specified c.", "", false)},
      {"option checked before the file is read", {data, "-cnzx"}, ErrorText("Unrecognized optional argument: ", "-cnzx", true)},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out.rfind("\nEntering: MIRVO ver. 2.4 (Talvenics)...\n\n", 0), 0u) << c.name;
    EXPECT_EQ(r.out.find("MIRVO: Reading"), std::string::npos) << c.name;
  }
}

TEST(CommandLineTest, NoticeVariants) {
  const std::string data = WriteTempFile("notice.txt", "AB");
  const testing::RunResult first = RunBinary({"-@"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("\n\nThis is MIRVO (ver. 2.4): "), std::string::npos);
  EXPECT_EQ(first.out.substr(first.out.size() - 2), "\n\n");

  const testing::RunResult later = RunBinary({data, "-c", "2", "-@", "-bogus"});
  EXPECT_EQ(later.status, 0);
  EXPECT_NE(later.out.find("\n\nMIRVO (ver. 2.4): "), std::string::npos);
  EXPECT_EQ(later.out.find("This is"), std::string::npos);
  EXPECT_EQ(later.out.find("Reading data"), std::string::npos);

  // The second variant only after the file is found.
  const testing::RunResult missing = RunBinary({"/nonexistent", "-@"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, ErrorText("Data file not found: ", "/nonexistent", true));
}

TEST(CommandLineTest, FillsOptions) {
  const std::string data = WriteTempFile("opts.txt", "ABAB");
  struct Case {
    std::vector<std::string> args;
    RunOptions expected;
  };
  auto opts = [&](int c, int p, bool cnz, bool Ar, bool Ae, bool Az, bool Ao) {
    RunOptions o;
    o.dataFile = data;
    o.numcvalues = c;
    o.numpartials = p;
    o.cnz = cnz;
    o.Ar = Ar;
    o.Ae = Ae;
    o.Az = Az;
    o.Ao = Ao;
    return o;
  };
  const Case cases[] = {
      {{}, opts(0, 0, false, false, false, false, false)},
      {{"-c", "4", "-c", "6"}, opts(6, 0, false, false, false, false, false)},
      {{"-c", "-p"}, opts(0, 0, false, false, false, false, false)},
      {{"-c", "abc", "-p", "5"}, opts(0, 5, false, false, false, false, false)},
      {{"-p", "5", "-c", "0"}, opts(0, 5, false, false, false, false, false)},
      {{"-cnz", "-Ar", "-Ae", "-Az", "-Ao", "-Ar"}, opts(0, 0, true, true, true, true, true)},
      {{"-p", "-2", "-c", "3"}, opts(3, -2, false, false, false, false, false)},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"mirvo", data.c_str()};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    RunOptions got;
    Output out;
    ASSERT_TRUE(GetCommandLine(static_cast<int>(argv.size()), argv.data(), &got, out));
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.dataFile, c.expected.dataFile) << label;
    EXPECT_EQ(got.numcvalues, c.expected.numcvalues) << label;
    EXPECT_EQ(got.numpartials, c.expected.numpartials) << label;
    EXPECT_EQ(got.cnz, c.expected.cnz) << label;
    EXPECT_EQ(got.Ar, c.expected.Ar) << label;
    EXPECT_EQ(got.Ae, c.expected.Ae) << label;
    EXPECT_EQ(got.Az, c.expected.Az) << label;
    EXPECT_EQ(got.Ao, c.expected.Ao) << label;
    EXPECT_EQ(out.text(), "") << label;
  }
}

TEST(SettleLimitsTest, SettlesCAndP) {
  struct Case {
    const char* name;
    int N, c, p;
    bool cnz;
    int wantC, wantP;
  };
  const Case cases[] = {
      {"N = 2", 2, 0, 0, false, 1, 1},
      {"N = 3", 3, 0, 0, false, 1, 1},
      {"N = 41 gives half 20", 41, 0, 0, false, 20, 20},
      {"cnz overrides -c", 40, 3, 0, true, 20, 20},
      {"p above half without c", 20, 0, 50, false, 10, 10},
      {"negative p kept", 20, 0, -3, false, 10, -3},
      {"negative c taken as not given", 20, -4, 0, false, 10, 10},
      {"c below half lowers a default p", 20, 3, 0, false, 3, 3},
      {"c above half", 20, 50, 2, false, 10, 2},
      {"saturated c", 2700, INT_MAX, 0, false, 1350, 1350},
      {"nothing to do", 1, 5, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.numcvalues = c.c;
    o.numpartials = c.p;
    o.cnz = c.cnz;
    const Limits got = SettleLimits(o, c.N);
    EXPECT_EQ(got.c, c.wantC) << c.name;
    EXPECT_EQ(got.p, c.wantP) << c.name;
  }
}

}  // namespace
}  // namespace mirvo
