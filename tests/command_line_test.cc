/*
 * Checks how arguments become options, errors or notices, and how the options and the series
 * length settle the limits c and p. Conversion, parsing and settling are called directly where the
 * resulting values matter. The program itself is run where exit status, standard output and the
 * exact error text matter. A parse yields the options together with an optional error, and its
 * flag for machine output is tested even when an error or a notice comes first.
 */
#include "run/command_line.h"
#include "analysis/series_plan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo {
namespace {

using testing::kBlankAndBanner;
using testing::kUsageAndBanner;
using testing::RunBinary;
using testing::WriteTempFile;

TEST(ParseOptionValueTest, ConvertsAsAtoiAndSaturates) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks and one sign are accepted, reading stops at the first character that is no
  // digit, and text without digits gives 0, as the lone sign of -p does. The value of twenty nines
  // does not fit in 64 bits either, so clamping a wider integer after the conversion would not be
  // enough.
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
  // The expected text is the whole of standard error. It ends in the usage line except for p above
  // c, where each option is well formed by itself and only the pair is wrong.
  const Case cases[] = {
      {"no arguments",
       {},
       "\nMIRVO error: Insufficient arguments: file name required as first argument. \n" + std::string(kUsageAndBanner)},
      {"missing file",
       {"/nonexistent/data.txt"},
       "\nMIRVO error: Data file not found:  /nonexistent/data.txt\n" + std::string(kUsageAndBanner)},
      {"directory as data file",
       {testing::ScratchDir()},
       "\nMIRVO error: Data file not found:  " + testing::ScratchDir() + " (Is a directory)\n" +
           kUsageAndBanner},
      {"unknown option (options are case-sensitive: -x is one)",
       {data, "-X"},
       "\nMIRVO error: Unrecognized optional argument:  -X\nMIRVO hint: did you mean -x?\n" +
           std::string(kUsageAndBanner)},
      {"unknown word", {data, "extra"}, "\nMIRVO error: Unrecognized argument:  extra\n" + std::string(kUsageAndBanner)},
      {"-c without value", {data, "-c"}, "\nMIRVO error: Missing parameter after optional argument:  -c\n" + std::string(kUsageAndBanner)},
      {"-p without value", {data, "-c", "2", "-p"}, "\nMIRVO error: Missing parameter after optional argument:  -p\n" + std::string(kUsageAndBanner)},
      // The missing value ends the parse: no check of the whole line
      // (p above c, -skip without -order) comes before it.
      {"-c without value after p above c", {data, "-c", "2", "-p", "3", "-c"}, "\nMIRVO error: Missing parameter after optional argument:  -c\n" + std::string(kUsageAndBanner)},
      {"-c without value after a lone -skip", {data, "-skip", "4", "-c"}, "\nMIRVO error: Missing parameter after optional argument:  -c\n" + std::string(kUsageAndBanner)},
      {"-header without -column", {data, "-header"}, "\nMIRVO error: Optional argument -header needs:  -column\n" + std::string(kUsageAndBanner)},
      {"-sep without -column", {data, "-tokens", "-sep", "tab"}, "\nMIRVO error: Optional argument -sep needs:  -column\n" + std::string(kUsageAndBanner)},
      {"an unknown separator", {data, "-column", "2", "-sep", "|"}, "\nMIRVO error: Invalid value for optional argument -sep:  |\n" + std::string(kUsageAndBanner)},
      {"column 0", {data, "-column", "0"}, "\nMIRVO error: Invalid value for optional argument -column:  0\n" + std::string(kUsageAndBanner)},
      {"-missing with a wrong word", {data, "-column", "x", "-missing", "drop"}, "\nMIRVO error: Invalid value for optional argument -missing:  drop\n" + std::string(kUsageAndBanner)},
      {"-column with lines", {data, "-column", "x", "-Ar"}, "\nMIRVO error: Optional argument -column cannot be combined with:  -Ar\n" + std::string(kUsageAndBanner)},
      {"p above c",
       {data, "-p", "5", "-c", "3"},
       "\nMIRVO error: Specified partials p cannot be larger than specified c. \n" + std::string(kBlankAndBanner)},
      {"option checked before the file is read", {data, "-cnzx"}, "\nMIRVO error: Unrecognized optional argument:  -cnzx\nMIRVO hint: did you mean -cnz?\n" + std::string(kUsageAndBanner)},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // rfind from position 0 can match only at the start, so this tests that the output begins with
    // the banner.
    EXPECT_EQ(r.out.rfind("\nEntering: MIRVO ver. 2.4 (Talvenics)...\n\n", 0), 0u) << c.name;
    EXPECT_EQ(r.out.find("MIRVO: Reading"), std::string::npos) << c.name;
  }
}

TEST(CommandLineTest, UnknownOptionsGetTheNearestKnownOne) {
  struct Case {
    const char* arg;
    const char* hint;  // empty: none but the help's
  };
  // A wrong case, a missing letter and a wrong number of dashes still lead to a known option. Text
  // that is empty, only dashes, or far from the known options gets no hint.
  const Case cases[] = {
      {"--tokens", "did you mean -tokens?"}, {"-C", "did you mean -c?"},
      {"-shufle", "did you mean -shuffle?"}, {"tokens", "did you mean -tokens?"},
      {"--Help", "did you mean --help?"},    {"-bogus", ""},
      {"-zzzzzzzz", ""},     {"", ""}, {"-", ""}, {"--", ""}, {"5", ""}, {"-X", "did you mean -x?"},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"mirvo", "data.txt", c.arg};
    const CommandLine line = ParseCommandLine(3, argv);
    // An assertion, because the next lines dereference the error.
    ASSERT_TRUE(line.error) << c.arg;
    EXPECT_EQ(line.error->hint(), c.hint) << c.arg;
    // The detail keeps the argument as typed, not the spelling the hint proposes.
    EXPECT_EQ(line.error->detail(), c.arg) << c.arg;
  }
}

TEST(CommandLineTest, NoticeVariants) {
  const std::string data = WriteTempFile("notice.txt", "AB");
  // As the first argument, -@ needs no data file and gives the long form of the notice.
  const testing::RunResult first = RunBinary({"-@"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("\n\nThis is MIRVO (ver. 2.4): "), std::string::npos);
  EXPECT_EQ(first.out.substr(first.out.size() - 2), "\n\n");

  // After a data file the short form is printed. The notice ends the run with status 0 before the
  // data are read, and the unknown option behind it is not reported.
  const testing::RunResult later = RunBinary({data, "-c", "2", "-@", "-bogus"});
  EXPECT_EQ(later.status, 0);
  EXPECT_NE(later.out.find("\n\nMIRVO (ver. 2.4): "), std::string::npos);
  EXPECT_EQ(later.out.find("This is"), std::string::npos);
  EXPECT_EQ(later.out.find("Reading data"), std::string::npos);

  // The second variant only after the file is found.
  const testing::RunResult missing = RunBinary({"/nonexistent", "-@"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "\nMIRVO error: Data file not found:  /nonexistent\n" + std::string(kUsageAndBanner));
}

TEST(CommandLineTest, FillsOptions) {
  const std::string data = "opts.txt";
  struct Case {
    std::vector<std::string> args;
    RunOptions expected;
  };
  // A c or p of 0 stands for an option not given, the same value that text without digits converts
  // to.
  auto opts = [&](int c, int p) {
    RunOptions o;
    o.dataFile = data;
    o.numcvalues = c;
    o.numpartials = p;
    return o;
  };
  RunOptions flags = opts(0, 0);
  flags.cnz = flags.Ar = flags.Ae = flags.Az = flags.Ao = true;
  RunOptions json = opts(3, 0);
  json.json = true;
  RunOptions csv = opts(0, 0);
  csv.csv = true;
  RunOptions extended = opts(0, 0);
  extended.extended = extended.csv = true;
  // The last of several -c wins. After -c the next argument is its value whatever it looks like,
  // so "-c -p" sets c to 0 and leaves p alone. A p of 5 beside a c of 0 is no conflict because
  // that c counts as not given, and a negative p is not compared with c as too large.
  const Case cases[] = {
      {{}, opts(0, 0)},
      {{"-c", "4", "-c", "6"}, opts(6, 0)},
      {{"-c", "-p"}, opts(0, 0)},
      {{"-c", "abc", "-p", "5"}, opts(0, 5)},
      {{"-p", "5", "-c", "0"}, opts(0, 5)},
      {{"-cnz", "-Ar", "-Ae", "-Az", "-Ao", "-Ar"}, flags},
      {{"-p", "-2", "-c", "3"}, opts(3, -2)},
      {{"-json", "-c", "3"}, json},
      {{"-csv"}, csv},
      {{"-x", "-csv"}, extended},
  };
  for (const Case& c : cases) {
    // argv holds pointers into data and c.args, so both must outlive the parse.
    std::vector<const char*> argv{"mirvo", data.c_str()};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const CommandLine got = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_TRUE(got.namesDataFile) << label;
    // The streamed message is evaluated only when the check fails, so the error is dereferenced
    // only when it holds a value.
    EXPECT_FALSE(got.error) << label << ": " << got.error->message();
    EXPECT_FALSE(got.noticeLead) << label;
    EXPECT_TRUE(got.options == c.expected) << label;
    EXPECT_EQ(got.machineOutput, c.expected.csv || c.expected.json) << label;
  }
}

TEST(CommandLineTest, MachineOutputSeenPastAnError) {
  // The banner is left out under -csv or -json even when an earlier
  // argument is the error; a value after -c is a value, not an option.
  struct Case {
    std::vector<const char*> argv;
    bool machine;
  };
  // The search for -csv and -json goes on past a notice as well as past an error. With -c as the
  // last argument there is no value to step over, and the search must still end at argc.
  const Case cases[] = {
      {{"mirvo", "f", "-X", "-csv"}, true},
      {{"mirvo", "f", "-@", "-json"}, true},
      {{"mirvo", "-@", "-json"}, true},
      {{"mirvo", "f", "-c", "-csv"}, false},
      {{"mirvo", "f", "-c"}, false},
  };
  for (const Case& c : cases) {
    const CommandLine got = ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(got.machineOutput, c.machine) << ::testing::PrintToString(c.argv);
  }
}

TEST(SettleLimitsTest, SettlesCAndP) {
  struct Case {
    const char* name;
    int N, c, p;
    bool cnz;
    int wantC, wantP;
  };
  // Half of N, rounded down, caps c, and a c of 0 or less becomes that half. A p of 0 becomes the
  // settled c, a p above it is lowered to it, and a negative p passes unchanged. For N = 20, c =
  // 50, p = 2 the half is 10, so c becomes 10 and p stays 2. For N = 1 the half is 0 and both
  // limits are 0, whatever c was asked for.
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
    // The fields are set directly, so the settling is tested apart from the parser and its check
    // of p against c.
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
