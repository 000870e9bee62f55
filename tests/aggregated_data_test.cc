// Aggregated mode end to end: the coding of lines, the aggregation table,
// its entropy, the limits and every error of the line reader.
#include "input/aggregated_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

// Runs the program on small inputs and compares its printed text with text spelled out by hand.
// TableHead and Table build the expected aggregation table, RunLines makes the run, and the tests
// compare either a whole stream or a piece of it. Tests with many inputs keep them in a local
// array and loop over it, printing the case's name when a check fails. Lines generates the larger
// inputs for the limits and the errors. The last test calls StringIllegal and LineList directly,
// without a run.
std::string TableHead() {
  return kRuleLine + "              Frequency Distributions of Code Combinations               \n" +
         kRuleLine + "           Original               |             Aggregated               \n" +
         "                                  |                                      \n" +
         "        Code Combination          |  Code  |  Number  |    Frequency     \n" + kRuleLine;
}

// Rows are "  %-36s %-9c %3d %15.3f\n" filled by hand.
std::string Table(const std::vector<std::string>& rows) {
  // Rows follow the order in which the lines first appear in the input. With no rows the head is
  // followed at once by the closing rule, which is the table of an empty file.
  std::string t = TableHead();
  for (const std::string& r : rows) t += r;
  return t + kRuleLine + "\n";
}

// A line of the input is a run of bytes between blanks, not a row of text: "AB AB BA" holds three
// lines, just as "AB\nAB\nBA" does. The tests lean on this to write their content with spaces.
RunResult RunLines(const std::string& content, const std::vector<std::string>& options) {
  return RunOnContent(content, options, "lines.txt");
}

TEST(AggregatedRunTest, OnlyOptionStopsAfterTheReport) {
  const RunResult r = RunLines("AB AB\nBA\n", {"-Ao"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The whole output is compared, so this also shows that nothing of the analysis is printed
  // between the skipping line and the exit banner.
  EXPECT_EQ(AfterNotice(r.out),
            "MIRVO: Aggregate data ONLY option detected...\n\n"
            "AGGR-MIRVO: Collecting and aggregating lines from file...\n"
            "AGGR-MIRVO: The number of lines is 3 and number of aggregated codes is 2.\n" +
                Table({"  AB                                   A           2           0.667\n", "  BA                                   B           1           0.333\n"}) +
                "AGGR-MIRVO: Skipping call to simple MIRVO routine...\n" + std::string(kExitBanner));
}

TEST(AggregatedRunTest, FullRunOfTheCodedSeries) {
  // Codes A A B: N = 3, K = 2, c = p = 1; AA occurs, so A recurs.
  const RunResult r = RunLines("AB AB BA", {"-Ar"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The figures can be checked by hand. Each of the 2 codes is expected 3 / 2 = 1.5 times. The
  // last column is O ln(O / E): 2 ln(2 / 1.5) = 0.575 and 1 ln(1 / 1.5) = -0.405. Twice their sum
  // is the chi^2 of 0.340, and that over N = 3 is the Phi^2 of 0.113. Hs adds up the Shan column,
  // 0.270 + 0.366, which is 0.637 before the parts are rounded.
  const std::string expected =
      "MIRVO: Aggregate data RAGGED option detected...\n\n"
      "AGGR-MIRVO: Collecting and aggregating lines from file...\n"
      "AGGR-MIRVO: The number of lines is 3 and number of aggregated codes is 2.\n" +
      Table({"  AB                                   A           2           0.667\n", "  BA                                   B           1           0.333\n"}) +
      "AGGR-MIRVO: Calling simple MIRVO routine...\n\n"
      "MIRVO: The list length is 3, and the number of distinct values is 2.\n"
      "MIRVO: Patterns will be analyzed up to c = 1 and partial statistics will be printed up "
      "until c = 1.\n"
      "MIRVO: Initializing.....\nMIRVO: Counting patterns...\nMIRVO: Sorting...\n"
      "MIRVO: Calculating....\nMIRVO: Doing final stats....\nMIRVO: Printing results....\n\n" +
      kRuleLine + "                         Partial Statistics\n" + kRuleLine +
      " Code (C=1)         rep?  Freq   Ex Freq    Pr-Obs    Shan     Sq Dev\n" + kRuleLine +
      "A                    y     2     1.500     0.667     0.270     0.575\n"
      "B                    -     1     1.500     0.333     0.366    -0.405\n\n"
      "\n\n\n" + kRuleLine + "                          Final Statistics\n" + kRuleLine +
      "   C   trM     Ht        Dl      chi^2      df     N*    Phi^2      Hs\n" + kRuleLine +
      "   1    1     0.000     1.000     0.340     1      3     0.113     0.637\n" + kRuleLine +
      std::string(kExitBanner);
  EXPECT_EQ(AfterNotice(r.out), expected);
}

TEST(AggregatedRunTest, SingleLinesPooledIntoZ) {
  const RunResult r = RunLines("AB AB BA CD", {"-Az"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Pooling changes the codes but not the table's rows: BA and CD each keep a row with their own
  // count of 1 and share of 1 / 4, though both carry z. The number of codes is then 2, A and z.
  // Since -Az comes without -Ar or -Ae, the default to ragged data is announced first.
  EXPECT_NE(r.out.find("MIRVO: ... defaulting to aggregate data RAGGED option...\n\n"
                       "MIRVO: Aggregate single occurence lines to 'z' option detected...\n\n"
                       "AGGR-MIRVO: Collecting and aggregating lines from file...\n"
                       "AGGR-MIRVO: The number of lines is 4 and number of aggregated codes "
                       "including 'z' is 2.\n" +
                       Table({"  AB                                   A           2           0.500\n", "  BA                                   z           1           0.250\n",
                              "  CD                                   z           1           0.250\n"}) +
                       "AGGR-MIRVO: Events in aggregated category 'z' are treated as one system "
                       "state.\nAGGR-MIRVO: Calling simple MIRVO routine...\n\n"
                       "MIRVO: The list length is 4, and the number of distinct values is 2.\n"),
            std::string::npos)
      << r.out;
  // The coded series is A A z z: both codes recur at C = 1.
  EXPECT_NE(r.out.find("\nA                    y     2     2.000     0.500"), std::string::npos);
  // The frequency of 2 comes from two different lines, BA and CD, counted as one state. The
  // expected frequency is 4 / 2 = 2.000 for both codes.
  EXPECT_NE(r.out.find("\nz                    y     2     2.000     0.500"), std::string::npos);
}

TEST(AggregatedRunTest, ModeLinesAndCodes) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
    std::string expected;  // a piece of standard output
  };
  // With -Ao the mode line is the ONLY one even beside -Ar and -Ae, because WriteModeLines tests
  // Ao first. Under -Az the number of codes counts z whether or not a line was pooled: two
  // repeated lines give 2 + 1 = 3, and an empty file gives 1. The carriage return of a CR LF ends
  // a line like any other blank; kept in the word, it would be a character out of bounds.
  const Case cases[] = {
      {"without -Az", "AB AB BA", {"-Ar"},
       "MIRVO: Aggregate data RAGGED option detected...\n\n"
       "AGGR-MIRVO: Collecting and aggregating lines from file...\n"
       "AGGR-MIRVO: The number of lines is 3 and number of aggregated codes is 2.\n"},
      {"-Ae alone", "AB AB BA", {"-Ae"}, "MIRVO: Aggregate data EVEN option detected...\n\nAGGR-MIRVO: Coll"},
      {"-Ar with -Ae keeps the entropy", "ABC ABC ABD", {"-Ar", "-Ae", "-Ao"},
       "MIRVO: Aggregate data ONLY option detected...\n\nAGGR-MIRVO: Coll"},
      {"every line repeated under -Az counts z", "AB AB BA BA", {"-Az", "-Ao"},
       "AGGR-MIRVO: The number of lines is 4 and number of aggregated codes including 'z' is 3.\n"},
      {"case-sensitive lines", "ab AB ab", {"-Ao"},
       "  ab                                   A           2           0.667\n"
       "  AB                                   B           1           0.333\n"},
      {"empty file", "", {"-Ar"},
       "AGGR-MIRVO: The number of lines is 0 and number of aggregated codes is 0.\n" + Table({}) +
           "AGGR-MIRVO: Calling simple MIRVO routine...\n\n"
           "MIRVO: The list length is 0, and the number of distinct values is 0.\n"
           "MIRVO: With list length = 0, nothing to do...\n"},
      {"empty file under -Az", " \n ", {"-Az", "-Ao"},
       "AGGR-MIRVO: The number of lines is 0 and number of aggregated codes including 'z' is 1.\n"},
      {"empty file under -Ae", "", {"-Ae", "-Ao"},
       Table({}) +
           "AGGR-MIRVO: There are 2 original categorical variables.  Kolmogorov-Sinai entropy "
           "defaults\n            to Shannon entropy for C = 1 in the MIRVO output that follows.\n"
           "AGGR-MIRVO: Skipping"},
      {"CR LF and a missing final newline", "AB\r\nAB\r\nBA", {"-Ao"},
       "AGGR-MIRVO: The number of lines is 3 and number of aggregated codes is 2.\n"},
  };
  // The checks in the loop are EXPECTs, so one failing case does not keep the later ones from
  // running.
  for (const Case& c : cases) {
    const RunResult r = RunLines(c.content, c.options);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out;
  }
}

// For lines of q letters, q above 2, the entropy is H = ln S / (1 - q), where S sums f^q over the
// distinct lines and f is a line's share of all lines. With q = 3 the factor is -1/2, so S = 1/3
// gives 1.098612 / 2 = 0.549306. Lines of two letters get a message in place of a number.
TEST(AggregatedRunTest, KolmogorovSinaiEntropy) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The start shared by the messages for lines of three letters. It is matched byte for byte, so
  // its spelling has to follow the program's output.
  const std::string q3 = "AGGR-MIRVO: There are 3 orginal categorical variables.\n";
  const Case cases[] = {
      // S = (2/3)^3 + (1/3)^3 = 0.33333337 in float; H = ln S * (-1/2).
      {"two lines", "ABC ABC ABD", q3 + "            Kolmogorov-Sinai entropy is H_ks = 0.549306\n"},
      // S = 1: ln S = 0 times a negative factor is a negative zero.
      {"identical lines", "ABC\nABC\nABC\n",
       q3 + "            Kolmogorov-Sinai entropy is H_ks = -0.000000\n"},
      {"two letters", "AB AB BA",
       "AGGR-MIRVO: There are 2 original categorical variables.  Kolmogorov-Sinai entropy "
       "defaults\n            to Shannon entropy for C = 1 in the MIRVO output that follows.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunLines(c.content, {"-Ae", "-Ao"});
    EXPECT_EQ(r.status, 0) << c.name;
    // Anchored on both sides, by the table's closing rule with its blank line and by the skipping
    // line, so the entropy message must be all that stands between them.
    EXPECT_NE(r.out.find(kRuleLine + "\n" + c.expected + "AGGR-MIRVO: Skipping"), std::string::npos)
        << c.name << "\n" << r.out;
  }
  // Without -Ae nothing follows the table, even for lines of equal length.
  const RunResult plain = RunLines("ABC ABC ABD", {"-Ao"});
  // The same two anchors as in the loop, now with nothing between them.
  EXPECT_NE(plain.out.find(kRuleLine + "\nAGGR-MIRVO: Skipping"), std::string::npos);
}

TEST(AggregatedRunTest, EntropyOfManyDistinctLongLines) {
  // 1000 distinct lines of 80 letters: every f^q underflows in float, yet
  // the entropy of 1000 equally frequent lines is ln 1000.
  std::string content;
  // The first three letters are the digits of i in base 26, lowest first, which makes the lines
  // distinct: 999 = 11 + 12 * 26 + 1 * 676 becomes "LmB" followed by 77 A. The third digit is only
  // ever 0 or 1.
  for (int i = 0; i < 1000; ++i) {
    std::string line(80, 'A');
    line[0] = static_cast<char>('A' + i % 26);
    line[1] = static_cast<char>('a' + i / 26 % 26);
    line[2] = static_cast<char>('A' + i / 676);
    content += line + "\n";
  }
  // Without -Az, 1000 distinct lines would run out of codes. The entropy is still taken over the
  // lines and not over the codes: with all of them pooled into z there would be one category, S =
  // 1 and an entropy of zero. In exact arithmetic S = 1000 * 1000^-80 = 1000^-79, and ln S / -79 =
  // ln 1000.
  const RunResult r = RunLines(content, {"-Az", "-Ae", "-Ao"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("AGGR-MIRVO: There are 80 orginal categorical variables.\n"
                       "            Kolmogorov-Sinai entropy is H_ks = 6.907755\n"),
            std::string::npos);
}

TEST(AggregatedRunTest, EntropyWhereTheSumOfPowersIsSubnormal) {
  // 12 distinct lines of 40 letters: each f^q = 12^-40 = 6.8e-44 is a float
  // with 6 significant bits, yet the entropy of 12 equally frequent lines is
  // ln 12 = 2.484907.
  std::string content;
  for (int i = 0; i < 12; ++i) {
    std::string line(40, 'A');
    line[0] = static_cast<char>('A' + i);
    content += line + "\n";
  }
  const RunResult r = RunLines(content, {"-Ae", "-Ao"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Six decimals are enough to show a sum kept in float. 12^-40 is about 48.55 steps of the
  // smallest subnormal and would round to 49, which shifts ln S by about 0.009 and the entropy,
  // after the division by 39, by about 0.0002.
  EXPECT_NE(r.out.find("Kolmogorov-Sinai entropy is H_ks = 2.484907\n"), std::string::npos) << r.out;
}

// Gives `distinct` different lines, the whole set written `repeats` times over, so every line has
// appeared once before the first repeat. The first letter counts i % 52 and the second i / 52, so
// lines of two letters or more stay distinct up to 52 * 52 = 2704. `letters` must be at least 1.
// Each line ends with a space, so text appended to the result starts a new line, and a line of two
// letters takes 3 bytes.
std::string Lines(int distinct, int repeats, int letters = 2) {
  std::string content;
  for (int r = 0; r < repeats; ++r) {
    for (int i = 0; i < distinct; ++i) {
      std::string line(static_cast<size_t>(letters), 'A');
      line[0] = kCodeAlphabet[static_cast<size_t>(i % 52)];
      if (letters > 1) line[1] = kCodeAlphabet[static_cast<size_t>(i / 52)];
      content += line + " ";
    }
  }
  return content;
}

TEST(AggregatedLimitsTest, AcceptedAtTheLimits) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
    std::string expected;
  };
  // Without -Az, 51 distinct lines are the most that fit; with it, 51 repeated lines and z make 52
  // codes. In the last case substr drops the first 51 lines of 3 bytes each from a set of 60,
  // leaving 9 that occur once: 51 * 2 + 9 = 111 lines. The 52 single lines under -Az all share z,
  // hence one code.
  const Case cases[] = {
      {"80 letters", std::string(80, 'A') + " B", {"-Ao"}, "number of lines is 2 "},
      {"1000 lines", Lines(10, 100), {"-Ao"}, "The number of lines is 1000 and number of aggregated codes is 10."},
      {"51 distinct lines", Lines(51, 1), {"-Ao"}, "is 51.\n"},
      // A repeated line after the 51st code needs no new code.
      {"51 distinct lines, then a repeat", Lines(51, 1) + " AA", {"-Ao"}, "The number of lines is 52 and number of aggregated codes is 51."},
      {"52 distinct single lines under -Az", Lines(52, 1), {"-Az", "-Ao"}, "including 'z' is 1.\n"},
      {"51 repeated lines under -Az", Lines(51, 2) + Lines(60, 1).substr(51 * 3), {"-Az", "-Ao"},
       "The number of lines is 111 and number of aggregated codes including 'z' is 52."},
  };
  for (const Case& c : cases) {
    const RunResult r = RunLines(c.content, c.options);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    // Only the first 600 bytes are shown on a failure, since these outputs can hold long tables.
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << "\n" << r.out.substr(0, 600);
  }
}

TEST(AggregatedLimitsTest, ErrorsOfTheLineReader) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
    std::string error;  // the error line after "MIRVO error: "
  };
  const Case cases[] = {
      {"81 letters", "AB " + std::string(81, 'A'), {"-Ao"},
       "Maximum line length exceeded in -A option:  length of line 2 is 81 and max = 80.\n"},
      {"a million letters", "AB\n" + std::string(1000000, 'x'), {"-Ao"},
       "Maximum line length exceeded in -A option:  length of line 2 is 1000000 and max = 80.\n"},
      {"a long word with a control byte in it, ended by a tab",
       "AB\n" + std::string(500, 'x') + std::string(1, '\0') + std::string(500, 'y') + "\tCD",
       {"-Ao"},
       "Maximum line length exceeded in -A option:  length of line 2 is 1001 and max = 80.\n"},
      {"length checked before the line count", Lines(10, 101) + std::string(81, 'A'), {"-Ao"},
       "Maximum line length exceeded in -A option:  length of line 1011 is 81 and max = 80.\n"},
      {"1001 lines", Lines(10, 100) + "AB", {"-Ao"},
       "Maximum number of lines exceeded:  Maximum number = 1000, number in file = 1001."},
      {"ragged under -Ae", "ABC ABD AB", {"-Ae"},
       "Unexpected ragged data found with -Ae option:  "
       "line 1 has length of 3 and line 3 has length 2.\n"},
      {"bad character", "A1 AB", {"-Ao"},
       "Character out of bounds in data file. Line = 1, bad character = 1."},
      {"bad character inside a word", "AB AB A-B", {"-Ar"},
       "Character out of bounds in data file. Line = 3, bad character = -."},
      {"NUL inside a word", std::string("AB A\0B AB", 9), {"-Ao"},
       "Character out of bounds in data file. Line = 2, bad character = \\x00."},
      {"byte above 127", "AB \xc3\xa9", {"-Ao"},
       "Character out of bounds in data file. Line = 2, bad character = \\xc3."},
      {"52 distinct lines", Lines(52, 1), {"-Ao"},
       "Maximum number of distinct aggregated lines exceeded. Maximum of 52 reached on line 52.\n"
       "             Consider using -Az option or recoding data."},
      {"52 repeated lines under -Az", Lines(52, 2), {"-Az"},
       "Maximum number of distinct aggregated codes (lines) exceeded despite -Az option. "},
  };
  for (const Case& c : cases) {
    const RunResult r = RunLines(c.content, c.options);
    EXPECT_EQ(r.status, 1) << c.name;
    // Standard error is compared whole, so a second message or a warning beside the error would
    // fail here.
    EXPECT_EQ(r.err, "\nMIRVO error: " + c.error + "\n" + std::string(kBlankAndBanner)) << c.name;
    EXPECT_NE(r.out.find("AGGR-MIRVO: Collecting and aggregating lines from file...\n"),
              std::string::npos)
        << c.name;
    // The collecting line is already out when the reader fails, but the count of lines must not
    // be: it is printed only for input that was accepted.
    EXPECT_EQ(r.out.find("AGGR-MIRVO: The number of lines"), std::string::npos) << c.name;
  }
  // A path that does not exist ends with the usage text as well, unlike the errors in the content
  // above. Nothing may create a file called "none" in the scratch directory.
  const RunResult missing = RunBinary({ScratchDir() + "/none", "-Ao"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "\nMIRVO error: Data file not found:  " + ScratchDir() + "/none\n" +
                             std::string(kUsageAndBanner));
}

TEST(LineHelpersTest, StringIllegalAndLineList) {
  // Starts as a letter so that the first call is seen to overwrite it.
  char bad = 'x';
  // An empty string counts as illegal although it has no offending byte, and leaves '\0' in `bad`.
  // The same '\0' stands there after a legal string and after one with a NUL in it, so only the
  // return value tells these apart.
  EXPECT_TRUE(StringIllegal("", &bad));
  EXPECT_EQ(bad, '\0');
  EXPECT_FALSE(StringIllegal("AbZz", &bad));
  EXPECT_EQ(bad, '\0');
  // The view is given its length, since a view made from the literal alone would stop at the NUL
  // and hold just the legal "A".
  EXPECT_TRUE(StringIllegal(std::string_view("A\0B", 3), &bad));
  EXPECT_EQ(bad, '\0');
  EXPECT_TRUE(StringIllegal("AB\xe9", &bad));
  EXPECT_EQ(bad, '\xe9');

  LineList lines;
  // Find gives the position in order of appending, or -1, and matches whole lines only: "ABC" is
  // not taken for the "AB" stored before it, and "A", a prefix of both, is not found.
  EXPECT_EQ(lines.Find("AB"), -1);
  lines.Append("AB", 'A');
  lines.Append("ABC", 'B');
  ASSERT_EQ(lines.Find("ABC"), 1);
  EXPECT_EQ(lines.at(1).code, 'B');
  EXPECT_EQ(lines.Find("A"), -1);
  EXPECT_EQ(lines.nodes().size(), 2u);
}

}  // namespace
}  // namespace mirvo::testing
