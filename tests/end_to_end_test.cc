// The built program on small sequence files: whole reports, progress lines
// and the limits, with expected numbers taken from hand calculation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/nsb_entropy.h"
#include "run_test_support.h"

namespace mirvo::testing {
namespace {

std::string PartialTable(int C, const std::vector<std::string>& rows) {
  std::string t = kRuleLine + "                         Partial Statistics\n" + kRuleLine +
                  " Code (C=" + std::to_string(C) +
                  ")         rep?  Freq   Ex Freq    Pr-Obs    Shan     Sq Dev\n" + kRuleLine;
  for (const std::string& row : rows) t += row + "\n";
  return t + "\n";
}

std::string FinalTable(const std::vector<std::string>& rows) {
  std::string t = "\n\n\n" + kRuleLine + "                          Final Statistics\n" + kRuleLine +
                  "   C   trM     Ht        Dl      chi^2      df     N*    Phi^2      Hs\n" +
                  kRuleLine;
  for (const std::string& row : rows) t += row + "\n";
  return t + kRuleLine;
}

// The -x table, the note on sparse rows and the Lempel-Ziv line that
// follow the final table.
std::string ExtendedTable(const std::vector<std::string>& rows, const std::string& note,
                          const std::string& lempelZiv) {
  std::string t = "\n" + kRuleLine + "                        Extended Statistics\n" + kRuleLine +
                  "   C          p   log10(p)          h          E      Hs_MM      Hs_CS     Hs_NSB"
                  "     sd_NSB  sparse\n"
                  "                            bits/code       bits       nats       nats       nats"
                  "       nats\n" +
                  kRuleLine;
  for (const std::string& row : rows) t += row + "\n";
  return t + kRuleLine + note + lempelZiv + "\n";
}

// The two NSB columns of a row, " %10.6f %10.6f".
std::string Nsb(std::vector<int64_t> counts, double alphabet) {
  const NsbEntropy nsb = CalcNsbEntropy(counts, alphabet);
  char text[64];
  std::snprintf(text, sizeof text, " %10.6f %10.6f", nsb.mean, nsb.sd);
  return text;
}

// The note under a table whose every row is sparse.
const std::string kAllSparse =
    "MIRVO: * sparse: a cell of its test expects fewer than 1 window, or over 20% of them\n"
    "       fewer than 5 (Cochran's rule); p is a poor guide there, -shuffle's p(chi^2) is\n"
    "       the calibrated test. Every length shown is sparse.\n";

// Progress of a run with c below 100.
std::string Progress(int N, int K, int c, int p) {
  return "MIRVO: Reading data from file....\n"
         "MIRVO: The list length is " + std::to_string(N) + ", and the number of distinct values is " +
         std::to_string(K) + ".\n" +
         "MIRVO: Patterns will be analyzed up to c = " + std::to_string(c) +
         " and partial statistics will be printed up until c = " + std::to_string(p) + ".\n" +
         "MIRVO: Initializing.....\n"
         "MIRVO: Counting patterns...\n"
         "MIRVO: Sorting...\n"
         "MIRVO: Calculating....\n"
         "MIRVO: Doing final stats....\n"
         "MIRVO: Printing results....\n\n";
}

TEST(ReportTest, WholeReports) {
  const std::string dashes6 = "         -     0.167     0.299         -";
  struct Case {
    const char* content;
    std::string expected;  // standard output after the entry notice
  };
  const Case cases[] = {
      {"ABAB\n",
        Progress(4, 2, 2, 2) +
        PartialTable(1, {"A                    -     2     2.000     0.500     0.347     0.000",
                         "B                    -     2     2.000     0.500     0.347     0.000"}) +
        PartialTable(2, {"AB                   y     2     0.750     0.667     0.270     1.962",
                         "BA                   -     1     2.250     0.333     0.366    -0.811"}) +
        FinalTable({"   1    0         -         -     0.000     1      4     0.000     0.693",
                    "   2    1     0.000     1.000     2.301     1      3     0.767     0.637"}) +
        std::string(kExitBanner)},
      {"ABAABBAB",
        Progress(8, 2, 4, 4) +
        PartialTable(1, {"A                    y     4     4.000     0.500     0.347     0.000",
                         "B                    y     4     4.000     0.500     0.347     0.000"}) +
        PartialTable(2, {"AB                   -     3     1.750     0.429     0.363     1.617",
                         "BA                   -     2     1.750     0.286     0.358     0.267",
                         "AA                   -     1     3.500     0.143     0.278    -1.119",
                         "BB                   -     1         -     0.143     0.278         -"}) +
        PartialTable(3, {"ABA                  -     1     6.000     0.167     0.299     0.000",
                         "BAA                  -     1" + dashes6, "AAB                  -     1" + dashes6,
                         "ABB                  -     1" + dashes6, "BBA                  -     1" + dashes6,
                         "BAB                  -     1" + dashes6}) +
        PartialTable(4, {"ABAA                 -     1     5.000     0.200     0.322     0.000",
                         "BAAB                 -     1         -     0.200     0.322         -",
                         "AABB                 -     1         -     0.200     0.322         -",
                         "ABBA                 -     1         -     0.200     0.322         -",
                         "BBAB                 -     1         -     0.200     0.322         -"}) +
        FinalTable({"   1    2     1.000     2.718     0.000     1      8     0.000     0.693",
                    "   2    0         -         -     1.530     2      7     0.219     1.277",
                    "   3    0         -         -     0.000     0      6     0.000     1.792",
                    "   4    0         -         -     0.000     0      5     0.000     1.609"}) +
        std::string(kExitBanner)},
      {"AABABC",
        Progress(6, 3, 3, 3) +
        PartialTable(1, {"A                    y     3     2.000     0.500     0.347     1.216",
                         "B                    -     2     2.000     0.333     0.366     0.000",
                         "C                    -     1     2.000     0.167     0.299    -0.693"}) +
        PartialTable(2, {"AB                   y     2     0.833     0.400     0.367     1.751",
                         "AA                   -     1     4.167     0.200     0.322    -0.986",
                         "BA                   -     1         -     0.200     0.322         -",
                         "BC                   -     1         -     0.200     0.322         -"}) +
        PartialTable(3, {"AAB                  -     1     4.000     0.250     0.347     0.000",
                         "ABA                  -     1         -     0.250     0.347         -",
                         "BAB                  -     1         -     0.250     0.347         -",
                         "ABC                  -     1         -     0.250     0.347         -"}) +
        FinalTable({"   1    1     0.000     1.000     1.046     2      6     0.174     1.011",
                    "   2    1     0.000     1.000     1.531     1      5     0.306     1.332",
                    "   3    0         -         -     0.000     0      4     0.000     1.386"}) +
        std::string(kExitBanner)},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.content, {}, "whole.txt");
    ASSERT_EQ(r.status, 0) << c.content << r.err;
    EXPECT_EQ(r.err, "") << c.content;
    EXPECT_EQ(r.out.rfind("\nEntering: MIRVO ver. 2.4 (Talvenics)...\n\n  ", 0), 0u) << c.content;
    EXPECT_EQ(AfterNotice(r.out), c.expected) << c.content;
  }
}

TEST(ReportTest, RowsThatMatter) {
  struct Case {
    const char* name;
    const char* codes;
    std::vector<std::string> options;
    std::vector<std::string> rows;  // lines expected somewhere in the report
  };
  const Case cases[] = {
      {"AAAA: one pattern per list, both recur",
       "AAAA",
       {},
       {"A                    y     4     4.000     1.000     0.000     0.000",
        "AA                   y     3     3.000     1.000     0.000     0.000",
        "   1    1     0.000     1.000     0.000     0      4     0.000     0.000",
        "   2    1     0.000     1.000     0.000     0      3     0.000     0.000"}},
      // AB 3, AA 2, BA 2 with p(A) = 5/8, p(B) = 3/8: no pattern seen once;
      // ABAB closes the series.
      {"AABAABAB: no pooled cell",
       "AABAABAB",
       {"-c", "2"},
       {"AB                   y     3     1.641     0.429     0.363     1.811",
        "AA                   -     2     2.734     0.286     0.358    -0.626",
        "BA                   -     2     1.641     0.286     0.358     0.396",
        "   2    1     0.000     1.000     3.162     2      7     0.452     1.079"}},
      // 33 codes over 16 letters: N / K = 2.0625 exactly, which printf
      // rounds to even (2.062), not up.
      {"tie rounds to even",
       "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOPA",
       {"-c", "1"},
       {"A                    -     3     2.062     0.091     0.218     1.124",
        "B                    -     2     2.062     0.061     0.170    -0.062"}},
      // 50 A then 14 B: Sq Dev of B is 14 ln(14/32) = -11.5735000246 in
      // double, which would print -11.574; stored as the float
      // -11.5734996796 it prints -11.573.
      {"float storage decides the last digit",
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABBBBBBBBBBBBBB",
       {"-c", "1"},
       {"A                    y    50    32.000     0.781     0.193    22.314",
        "B                    y    14    32.000     0.219     0.332   -11.573",
        "   1    2     1.000     2.718    21.482     1     64     0.336     0.525"}},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.codes, c.options, "rows.txt");
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    for (const std::string& row : c.rows) {
      EXPECT_NE(r.out.find("\n" + row + "\n"), std::string::npos) << c.name << ": " << row;
    }
  }
}

TEST(ReportTest, ExtendedTableUnderX) {
  // ABAB by hand. C = 1: A 2, B 2 of 4: chi^2 = 0 on df 1, so p = 1;
  // h = 1 bit and E = 1 - 1 = 0; Hs = ln 2, Hs_MM = ln 2 + 1/8 = 0.818147;
  // no pattern seen once, so coverage 1 and Hs_CS =
  // 2 (-(1/2) ln(1/2)) / (1 - (1/2)^4) = 0.739357, above the most that one
  // code of two states can have, ln 2 = 0.693147, where it is capped.
  // Both rows are sparse: each code expects 2 windows, AB 0.75.
  // C = 2: AB 2, BA 1 of 3 windows, whose first codes A, B, A each have one
  // continuation: h = 0, E = H(2/3, 1/3) = 0.918296 bits;
  // chi^2 = 2 (2 ln(2 / 0.75) + ln(1 / 2.25)) = 2.301457 on df 1, so
  // p = erfc(sqrt(chi^2 / 2)) = 0.1293; Hs_MM = 0.636514 + 1/6 = 0.803181;
  // f1 = 1 gives coverage 2/3, pa = 4/9 and 2/9, Hs_CS = 1.066247.
  // Lempel-Ziv: A | B | AB, 3 phrases, 3 log2(4) / 4 = 1.5.
  const std::string ababLz = "Lempel-Ziv complexity: c = 3 phrases, c log_K(N) / N = 1.500000";
  // At C = 2 p is the chain test: windows AB 2, BA 1 (M = 3), contexts A 2
  // and B 1, last codes B 2 and A 1: G = 2 (2 ln(3/2) + ln 3) = 3.8191 over
  // Williams' q = 1 + (3 (1/2 + 1) - 1)^2 / 18 = 1.6806, 2.2725 on 1 df:
  // p = erfc(sqrt(G / 2)) = 0.1317, log10 -0.880. The NSB columns are those of the estimator
  // (tested against its own oracle) on the counts 2 2 over 2 patterns and
  // 2 1 over 4.
  const std::string ababC1 = "   1   1.00e+00       0.00   1.000000   0.000000   0.818147   0.693147" +
                             Nsb({2, 2}, 2) + "       *";
  const std::string ababC2 = "   2   1.32e-01      -0.88   0.000000   0.918296   0.803181   1.066247" +
                             Nsb({2, 1}, 4) + "       *";
  const std::string ababFinal1 =
      "   1    0         -         -     0.000     1      4     0.000     0.693";
  const std::string ababFinal2 =
      "   2    1     0.000     1.000     2.301     1      3     0.767     0.637";
  struct Case {
    const char* name;
    const char* codes;
    std::vector<std::string> options;
    std::string tail;  // from the final table to the end of standard output
  };
  const Case cases[] = {
      {"ABAB", "ABAB", {"-x"},
       FinalTable({ababFinal1, ababFinal2}) + ExtendedTable({ababC1, ababC2}, kAllSparse, ababLz) +
           std::string(kExitBanner)},
      {"-cnz drops the same rows as in the final table", "ABAB", {"-x", "-cnz"},
       FinalTable({ababFinal2}) + ExtendedTable({ababC2}, kAllSparse, ababLz) +
           std::string(kExitBanner)},
      // One code: every entropy 0; a single cell at both lengths (df = 0)
      // leaves p a dash, and log_K with K = 1 has no base. A | AAA: 2.
      {"AAAA: dashes", "AAAA", {"-x"},
       FinalTable({"   1    1     0.000     1.000     0.000     0      4     0.000     0.000",
                   "   2    1     0.000     1.000     0.000     0      3     0.000     0.000"}) +
           // With one state the entropy is 0, with no uncertainty.
           ExtendedTable({"   1          -          -   0.000000   0.000000   0.000000   0.000000"
                          "   0.000000   0.000000       *",
                          "   2          -          -   0.000000   0.000000   0.000000   0.000000"
                          "   0.000000   0.000000       *"},
                         kAllSparse, "Lempel-Ziv complexity: c = 2 phrases, c log_K(N) / N = -") +
           std::string(kExitBanner)},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.codes, c.options, "extended.txt");
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    ASSERT_GE(r.out.size(), c.tail.size()) << c.name;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.name;
    // Everything before the extended table is the report without -x.
    std::vector<std::string> without = c.options;
    std::erase(without, "-x");
    const RunResult plain = RunOnContent(c.codes, without, "extended.txt");
    const size_t at = r.out.find("\n" + kRuleLine + "                        Extended Statistics");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(r.out.substr(0, at) + std::string(kExitBanner), plain.out) << c.name;
  }
}

TEST(ReportTest, PartialTablesFollowP) {
  const std::string codes = "ABAABBAB";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int partialTables;
    int finalRows;
  };
  const Case cases[] = {
      {"p below c", {"-c", "3", "-p", "1"}, 1, 3},
      {"negative p", {"-p", "-1"}, 0, 4},
      {"c below half lowers p", {"-c", "2"}, 2, 2},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(codes, c.options, "partials.txt");
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(LinesStartingWith(r.out, "                         Partial Statistics").size(),
              static_cast<size_t>(c.partialTables))
        << c.name;
    const size_t final = r.out.find("Final Statistics");
    ASSERT_NE(final, std::string::npos) << c.name;
    EXPECT_EQ(LinesStartingWith(r.out.substr(final), "   ").size(),
              static_cast<size_t>(c.finalRows) + 1)  // the column headings too
        << c.name;
  }
  const RunResult negative = RunOnContent(codes, {"-p", "-1"}, "partials.txt");
  EXPECT_NE(negative.out.find("partial statistics will be printed up until c = -1.\n"),
            std::string::npos);
}

TEST(ReportTest, OnlyNonZeroTraceRows) {
  // -cnz analyses up to half the length whatever -c says.
  const RunResult r = RunOnContent("ABAABBAB", {"-cnz", "-c", "2"}, "cnz.txt");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("up to c = 4 and partial statistics will be printed up until c = 4.\n"
                       "MIRVO: Only non-zero trace lines will be printed in final statistics.\n"
                       "MIRVO: Initializing"),
            std::string::npos);
  EXPECT_NE(r.out.find(FinalTable({"   1    2     1.000     2.718     0.000     1      8     0.000     0.693"})),
            std::string::npos);

  // Every trace zero: headings and closing rule only.
  const RunResult none = RunOnContent("ABC", {"-cnz"}, "cnz0.txt");
  ASSERT_EQ(none.status, 0);
  EXPECT_NE(none.out.find(FinalTable({}) + std::string(kExitBanner)), std::string::npos);
}

TEST(ReportTest, LongPatternWidensItsRow) {
  // 46 codes: the pattern of the first 23 codes occurs twice, at 0 and 23,
  // so at C = 23 = N/2 it recurs and is the only pattern seen twice.
  const std::string half = "ABCDEFGHIJKLMNOPQRSTUVW";
  const RunResult r = RunOnContent(half + half, {"-c", "23", "-p", "23"}, "long.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  // p = 1/23 per code: E = 24 * (1/23)^23 in float, a tiny number: 0.000.
  EXPECT_NE(r.out.find("\n" + half + " y     2     0.000     0.083     0.207"), std::string::npos);
  EXPECT_NE(r.out.find("\n  23    1     0.000     1.000 "), std::string::npos);
}

TEST(ProgressTest, DotsPerHundredItems) {
  // 202 codes: half = 101.
  std::string codes;
  for (int i = 0; i < 202; ++i) codes.push_back("AB"[i % 3 == 0]);
  struct Case {
    const char* c;
    std::string progress;
  };
  const Case cases[] = {
      {"99",
       "MIRVO: Initializing.....\nMIRVO: Counting patterns...\nMIRVO: Sorting...\n"
       "MIRVO: Calculating....\nMIRVO: Doing final stats....\n"},
      {"100",
       "MIRVO: Initializing.....\nMIRVO: Counting patterns....\nMIRVO: Sorting...\n"
       "MIRVO: Calculating....\nMIRVO: Doing final stats.....\n"},
      {"101",
       "MIRVO: Initializing......\nMIRVO: Counting patterns....\nMIRVO: Sorting....\n"
       "MIRVO: Calculating.....\nMIRVO: Doing final stats.....\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(codes, {"-c", c.c, "-p", "1"}, "dots.txt");
    ASSERT_EQ(r.status, 0) << c.c;
    EXPECT_NE(r.out.find("up until c = 1.\n" + c.progress + "MIRVO: Printing results....\n\n" +
                         kRuleLine),
              std::string::npos)
        << "c = " << c.c;
  }
}

TEST(SequenceInputTest, ListLengthAndDistinctValues) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // standard output from the list-length line on
  };
  const std::string nothing = "MIRVO: With list length = ";
  const Case cases[] = {
      {"empty file", "",
       "MIRVO: The list length is 0, and the number of distinct values is 0.\n" + nothing +
           "0, nothing to do...\n" + std::string(kExitBanner)},
      {"one letter", "\nQ\n",
       "MIRVO: The list length is 1, and the number of distinct values is 1.\n" + nothing +
           "1, nothing to do...\n" + std::string(kExitBanner)},
      {"digits and blanks only", "12 34\n\t5,6\n",
       "MIRVO: The list length is 0, and the number of distinct values is 0.\n" + nothing +
           "0, nothing to do...\n" + std::string(kExitBanner)},
      {"junk, NUL and high bytes skipped",
       std::string("\0\x01[\\]^_`{|}~\x7f\x80\xff", 15) + "a" + std::string("\0\xc3\xa9 ", 4) + "A9\r\n",
       "MIRVO: The list length is 2, and the number of distinct values is 2.\n"
       "MIRVO: Patterns will be analyzed up to c = 1 and partial statistics will be printed up "
       "until c = 1.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.content, {}, "input.txt");
    EXPECT_EQ(r.status, 0) << c.name;
    const size_t at = r.out.find("MIRVO: The list length");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(r.out.substr(at, c.expected.size()), c.expected) << c.name;
  }
}

TEST(SequenceInputTest, CaseMakesDistinctCodes) {
  const RunResult r = RunOnContent("aA", {}, "case.txt");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\na                    -     1     1.000     0.500     0.347     0.000\n"
                       "A                    -     1     1.000     0.500     0.347     0.000\n"),
            std::string::npos);
}

TEST(SequenceInputTest, LengthLimit) {
  std::string full;
  for (int i = 0; i < 2700; ++i) full.push_back("ABC"[i % 3]);
  const RunResult ok = RunOnContent(full + "\n123", {"-c", "2", "-p", "1"}, "max.txt");
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("The list length is 2700, and the number of distinct values is 3."),
            std::string::npos);

  const RunResult over = RunOnContent(full + " z", {}, "over.txt");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "\nMIRVO error: Maximum list length exceeded:  Max = 2700, length = 2701.\n" +
                          std::string(kMaxHint) + kBlankAndBanner);
  // What was written before the error stays written.
  EXPECT_NE(over.out.find("MIRVO: Reading data from file....\n"), std::string::npos);
  EXPECT_EQ(over.out.find("list length is"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::testing
