// The ways a series comes in besides a letters file: -tokens, standard
// input, long series under -max; and what the run says about its input
// (ignored bytes, --help, --version).
#include <gtest/gtest.h>

#include "input/code_sequence.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

// The part of a run's standard output from the list-length line on.
std::string FromListLength(const std::string& out) {
  // substr would throw on npos, so a run that never printed the line yields an empty string.
  // Cutting here drops what stands before the line, such as the table of states a -tokens run
  // prints there.
  const size_t at = out.find("MIRVO: The list length is ");
  return at == std::string::npos ? "" : out.substr(at);
}

// The series of a token file written as letters, coded in order of first
// appearance, worked out here independently of the reader.
std::string AsLetters(const std::string& content) {
  // One letter per distinct token, so the content may hold at most 52 different tokens.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::map<std::string, char> code;
  std::string letters;
  std::string token;
  // True until the line's first token character. Blanks, tabs and commas leave it set, so an
  // indented '#' still opens a comment.
  bool lineStart = true;
  bool comment = false;
  // Closes the token being gathered, if there is one. Two separators in a row, as in "W, N1", call
  // this twice, and the empty check makes the second call do nothing.
  auto end = [&] {
    if (token.empty()) return;
    // C++17 evaluates the right side of an assignment first, so size() is read before code[token]
    // inserts the key: the first token gets index 0, 'A', and the second index 1, 'B'. The other
    // order would start at 'B'.
    if (!code.count(token)) code[token] = alphabet[code.size()];
    letters += code[token];
    token.clear();
  };
  for (const char ch : content) {
    if (ch == '\n') {
      // A newline closes a token just as a blank does, and it is the one character that ends a
      // comment.
      end();
      lineStart = true;
      comment = false;
    } else if (comment) {
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == ',') {
      end();
    } else if (lineStart && ch == '#') {
      // Only a '#' ahead of the line's first token starts a comment. In "W #2" lineStart is
      // already false, so "#2" is read as a token of its own.
      comment = true;
    } else {
      lineStart = false;
      token += ch;
    }
  }
  // Content that does not finish with a separator still holds its last token here; without this
  // call the series would come out one code short.
  end();
  return letters;
}

// Published series and the bundled hypnogram: a -tokens run reports exactly
// what a letters run reports for the same series written as letters.
TEST(TokensTest, SameReportAsTheSeriesInLetters) {
  const std::vector<std::string> files = {MIRVO_PUBLISHED_DATA "/koeberg.txt",
                                          MIRVO_PUBLISHED_DATA "/seizures.txt",
                                          MIRVO_SOURCE_DIR "/examples/hypnogram.txt"};
  // Counts runs compared, not files: each file that is present adds three, one for each set of
  // options.
  int compared = 0;
  for (const std::string& path : files) {
    // A file that is absent is passed over, not failed, so the test also runs where only some of
    // the data is installed. The check on compared after the loop keeps that from skipping
    // everything.
    if (!std::filesystem::exists(path)) {
      std::printf("skipped: %s is not there\n", path.c_str());
      continue;
    }
    const std::string letters = AsLetters(ReadFile(path));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-c", "6", "-p", "2"}, {"-csv"}, {"-cnz", "-p", "-1"}}) {
      std::vector<std::string> args{path, "-tokens"};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult tokens = RunBinary(args);
      const RunResult plain = RunOnContent(letters, options, "as-letters.txt");
      ASSERT_EQ(tokens.status, 0) << path << tokens.err;
      EXPECT_EQ(tokens.err, "") << path;
      // CSV output must agree from the first byte. The text reports differ at the top, where the
      // -tokens run prints its table of states, so they are compared only from the list length on.
      if (options[0] == "-csv") {
        EXPECT_EQ(tokens.out, plain.out) << path;
      } else {
        EXPECT_EQ(FromListLength(tokens.out), FromListLength(plain.out)) << path;
      }
      ++compared;
    }
  }
  // One file gives 3 comparisons, so this demands that at least one of the files was found;
  // otherwise the test would pass without having compared anything.
  EXPECT_GE(compared, 3);
}

// Pins the table byte for byte: codes go out in order of first appearance, the "# night 1" line
// adds no token, and a frequency is the count over the total, so W has 2 / 8 = 0.250.
TEST(TokensTest, TableOfStates) {
  // 8 tokens: W 2, N1 1, N2 3, N3 1, REM 1.
  const RunResult r = RunOnContent("# night 1\nW N1 N2 N3 REM N2 N2 W\n", {"-tokens", "-c", "1"},
                                   "hyp.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MIRVO: Reading tokens from file....\n" + kRuleLine +
                       "                      States of the Token File\n" + kRuleLine +
                       "  Token                                Code       Count    Frequency\n" +
                       kRuleLine +
                       "  W                                    A              2        0.250\n"
                       "  N1                                   B              1        0.125\n"
                       "  N2                                   C              3        0.375\n"
                       "  N3                                   D              1        0.125\n"
                       "  REM                                  E              1        0.125\n" +
                       kRuleLine +
                       "\nMIRVO: The list length is 8, and the number of distinct values is 5.\n"),
            std::string::npos)
      << r.out;
  // The JSON table holds the same tokens, codes and counts, and stands directly before "partial".
  // This content has no closing newline, so its last W, which makes the count 2, ends with the
  // input.
  const RunResult json = RunOnContent("W N1 W", {"-tokens", "-json"}, "hyp.txt");
  EXPECT_NE(json.out.find(",\"tokens\":[{\"token\":\"W\",\"code\":\"A\",\"count\":2},"
                          "{\"token\":\"N1\",\"code\":\"B\",\"count\":1}],\"partial\":["),
            std::string::npos)
      << json.out;
  // Without -tokens the document has no such table.
  EXPECT_EQ(RunOnContent("WNW", {"-json"}).out.find("\"tokens\""), std::string::npos);
}

TEST(TokensTest, Errors) {
  std::string many;
  for (int i = 0; i <= kMaxStates; ++i) many += std::to_string(i) + "\n";
  std::string words;
  for (int i = 0; i <= kMaxStates; ++i) words += "w" + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
    std::string err;
  };
  // The first two cases pass -max 70000, above their 65536 tokens, so that the limit on the length
  // cannot be what stops the run.
  const Case cases[] = {
      // The states are numbers: the message points to the options that
      // turn measured values into states.
      {"a state too many", many, {"-tokens", "-max", "70000"},
       "\nMIRVO error: Maximum number of distinct tokens exceeded:  Max = 65535, token 65536 is "
       "\"65535\" on line 65536. The tokens look like measured values: turn them into states "
       "with -ordinal M or -bins N.\n" + kBlankAndBanner},
      {"a word too many", words, {"-tokens", "-max", "70000"},
       "\nMIRVO error: Maximum number of distinct tokens exceeded:  Max = 65535, token 65536 is "
       "\"w65535\" on line 65536.\n" + kBlankAndBanner},
      {"with an aggregated flag", "a b", {"-tokens", "-Az"},
       "\nMIRVO error: Optional argument -tokens cannot be combined with:  -Az\n" +
           kUsageAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunOnContent(c.content, c.options, "bad-tokens.txt");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // A refused run must not have begun its report before it failed.
    EXPECT_EQ(r.out.find("MIRVO: The list length"), std::string::npos) << c.name;
  }
}

TEST(StandardInputTest, DashReadsStandardInputInEveryMode) {
  struct Case {
    std::string content;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"ABAABBAB\n", {}},
      {"AB AB BA CD", {"-Az"}},
      {"ABC ABC ABD", {"-Ae", "-Ao"}},
      {"1 2 1 1 2 2 1 2", {"-tokens", "-json"}},
  };
  for (const Case& c : cases) {
    // The same file serves both runs, once redirected to standard input and once named as the
    // argument, so only the way in differs.
    const std::string path = WriteTempFile("stdin.txt", c.content);
    std::vector<std::string> args{"-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult viaStdin = RunBinary(args, path);
    // Only the input argument changes; the options behind it stay the same for both runs.
    args[0] = path;
    const RunResult named = RunBinary(args);
    ASSERT_EQ(viaStdin.status, 0) << c.content << viaStdin.err;
    EXPECT_EQ(viaStdin.err, "") << c.content;
    // The size is tested first because some cases have no options at all, and options[1] would
    // then be out of range.
    if (c.options.size() > 1 && c.options[1] == "-json") {
      // The document names its input.
      EXPECT_EQ(viaStdin.out.rfind("{\"file\":\"-\",\"N\":8,\"K\":2,", 0), 0u) << viaStdin.out;
    } else {
      EXPECT_EQ(viaStdin.out, named.out) << c.content;
    }
  }
}

TEST(IgnoredBytesTest, OneWarningLineAfterTheRun) {
  const RunResult r = RunOnContent("# subject 12\nABAB\n", {"-c", "1"}, "warn.txt");
  EXPECT_EQ(r.status, 0);
  // Of "# subject 12" only '#', '1' and '2' count, hence 3 bytes; the blanks are white space. The
  // warning leaves the exit status at 0.
  EXPECT_EQ(r.err,
            "MIRVO warning: 3 bytes that are neither a letter nor white space ignored, the first "
            "'#' on line 1; for states written as words or numbers use -tokens.\n");
  // The report is that of the letters alone: '#', '1' and '2' are skipped.
  EXPECT_EQ(FromListLength(r.out), FromListLength(RunOnContent("subjectABAB", {"-c", "1"}).out));
  const RunResult one = RunOnContent("AB\nB\xff", {"-csv"}, "warn1.txt");
  EXPECT_EQ(one.err,
            "MIRVO warning: 1 byte that is neither a letter nor white space ignored, the first "
            "'\\xff' on line 2; for states written as words or numbers use -tokens.\n");
  // Carriage returns and tabs are white space like blanks and newlines, so a file with Windows
  // line ends draws no warning.
  EXPECT_EQ(RunOnContent("A B\r\n\tB A\n", {"-csv"}).err, "");
}

TEST(InformationTest, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const RunResult r = RunBinary({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_EQ(r.out.rfind("usage: mirvo filename [options]\n", 0), 0u) << flag;
    for (const char* option : {"-c N", "-p N", "-cnz", "-tokens", "-max N", "-x", "-order K",
                               "-skip L", "-shuffle B", "-seed S", "-threads T", "-Ar", "-Ae",
                               "-Az", "-Ao", "-csv", "-json", "-@", "--version"}) {
      // The blanks on both sides tie the match to an option's own entry in the list, so that "-x"
      // is not found inside a longer word.
      EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
  }
  const RunResult version = RunBinary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "mirvo 2.4\n");
  // Only as the first argument: later it is an unknown option, as before.
  const std::string data = WriteTempFile("help.txt", "ABAB");
  EXPECT_EQ(RunBinary({data, "--help"}).err,
            "\nMIRVO error: Unrecognized optional argument:  --help\n" + kUsageAndBanner);
}

TEST(LongSeriesTest, OnlyALettersFileKeepsTheLimit) {
  // 3000 codes in every other reader: each reads them all without -max,
  // and -max still bounds it.
  std::string tokens, column = "stage\n", values, fasta = ">r\n", list;
  for (int i = 0; i < 3000; ++i) {
    const char* state = i % 3 == 0 ? "up" : i % 3 == 1 ? "down" : "flat";
    tokens += std::string(state) + " ";
    column += std::string(state) + "\n";
    // 37 and 101 have no common factor, so the values run through all of 0 .. 100 before they
    // repeat, and neighbours are never equal.
    values += std::to_string((i * 37) % 101) + "\n";
    fasta.push_back("ACGT"[(i * 7 + i / 3) % 4]);
  }
  const std::string tokensFile = WriteTempFile("long_tokens.txt", tokens);
  // The manifest names the same file twice, so pooling has to give 2 * 3000 = 6000 codes.
  list = tokensFile + "\n" + tokensFile + "\n";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> options;
    const char* expected;  // in standard output
  };
  // Only -ordinal shortens the series: a pattern of 3 values needs 3 neighbours, which leaves 3000
  // - 3 + 1 = 2998.
  const Case cases[] = {
      {"tokens", tokens, {"-tokens"}, "The list length is 3000, and the number of distinct values is 3."},
      {"column", column, {"-column", "stage"}, "The list length is 3000, and the number of"},
      {"ordinal", values, {"-ordinal", "3"}, "The list length is 2998, and the number of"},
      {"bins", values, {"-bins", "4"}, "The list length is 3000, and the number of distinct values is 4."},
      {"fasta", fasta, {"-fasta"}, "The list length is 3000, and the number of distinct values is 4."},
      {"manifest pooled", list, {"-manifest", "-pool", "-tokens"}, "The list length is 6000, and the"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-c", "2", "-p", "-1"});
    const RunResult r = RunOnContent(c.content, options, std::string(c.name) + ".txt");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name;
    options.insert(options.end(), {"-max", "100"});
    const RunResult bounded = RunOnContent(c.content, options, std::string(c.name) + ".txt");
    EXPECT_EQ(bounded.status, 1) << c.name;
    // The text stops after "Max = 10" and so accepts any limit that begins with those digits, 100
    // among them.
    EXPECT_NE(bounded.err.find("Maximum list length exceeded:  Max = 10"), std::string::npos)
        << c.name << ": " << bounded.err;
    // The hint to use -max belongs to the built-in limit; a run that already gave the option must
    // not repeat it.
    EXPECT_EQ(bounded.err.find("MIRVO hint: -max"), std::string::npos) << c.name;
  }
}

TEST(LongSeriesTest, MaxRaisesTheCodeLimit) {
  std::string codes;
  for (int i = 0; i < 3650; ++i) codes.push_back("ABCD"[(i * 7 + i / 5) % 4]);
  const std::string data = WriteTempFile("3650.txt", codes);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expected;  // in standard output (status 0) or the whole error
  };
  // The limit is inclusive: 3650 codes pass under -max 3650 and fail under 3649. Without -c the
  // analysis goes up to half the length, 3650 / 2 = 1825.
  const Case cases[] = {
      {{data, "-c", "2", "-p", "-1"}, 1,
       "\nMIRVO error: Maximum list length exceeded:  Max = 2700, length = 3650.\n" +
           std::string(kMaxHint) +
           kBlankAndBanner},
      {{data, "-c", "2", "-p", "-1", "-max", "3650"}, 0,
       "The list length is 3650, and the number of distinct values is 4."},
      {{data, "-max", "4000", "-p", "-1"}, 0, "analyzed up to c = 1825 and"},
      {{data, "-max", "3649"}, 1,
       "\nMIRVO error: Maximum list length exceeded:  Max = 3649, length = 3650.\n" +
           kBlankAndBanner},
      {{data, "-max", "0"}, 1,
       "\nMIRVO error: Invalid value for optional argument -max:  0\n" + kUsageAndBanner},
      {{data, "-max", "12x"}, 1,
       "\nMIRVO error: Invalid value for optional argument -max:  12x\n" + kUsageAndBanner},
      {{data, "-max", "1000000001"}, 1,
       "\nMIRVO error: Invalid value for optional argument -max:  1000000001\n" +
           kUsageAndBanner},
      {{data, "-max", "5000", "-Ar"}, 1,
       "\nMIRVO error: Optional argument -max cannot be combined with:  -Ar\n" + kUsageAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    // A successful run is searched for one phrase, while a failed one must match the whole of
    // standard error, so that an extra or missing hint shows.
    if (c.status == 0) {
      EXPECT_NE(r.out.find(c.expected), std::string::npos) << label;
    } else {
      EXPECT_EQ(r.err, c.expected) << label;
    }
  }
}

TEST(LongSeriesTest, LempelZivOfALongSeries) {
  // Past the 100000 codes where a quadratic parsing would stop: the
  // period-3 series ABB ABB ... is A | B | BA | BBA...A, 4 phrases.
  std::string codes;
  // 300001 is 3 * 100000 + 1, so the series breaks off on the first letter of a period and ends in
  // A.
  for (int i = 0; i < 300001; ++i) codes.push_back("ABB"[i % 3]);
  const std::string data = WriteTempFile("lz.txt", codes);
  const RunResult text = RunBinary({data, "-max", "400000", "-c", "2", "-p", "-1", "-x"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Lempel-Ziv complexity: c = 4 phrases"), std::string::npos) << text.out;
  const RunResult json = RunBinary({data, "-max", "400000", "-c", "2", "-p", "-1", "-x", "-json"});
  EXPECT_NE(json.out.find("\"lempel_ziv\":{\"phrases\":4,"), std::string::npos);
}

TEST(LongSeriesTest, EndlessInputStopsAtTheLimit) {
  // Inputs that are not regular files may never end: the run stops at the
  // first code or line over the limit.
  const std::string err = ScratchDir() + "/endless.err";
  struct Case {
    std::string command;
    std::string err;
  };
  // The messages say "more than" because the reader stops before it can know the true length.
  // /dev/zero holds no newline, so it is a first line without end.
  const Case cases[] = {
      {"yes AB | \"$MIRVO\" -",
       "\nMIRVO error: Maximum list length exceeded:  Max = 2700, length = more than 2700.\n" +
           std::string(kMaxHint) +
           kBlankAndBanner},
      {"yes A | \"$MIRVO\" - -tokens -max 10",
       "\nMIRVO error: Maximum list length exceeded:  Max = 10, length = more than 10.\n" +
           kBlankAndBanner},
      {"\"$MIRVO\" /dev/zero -Ar",
       "\nMIRVO error: Maximum line length exceeded in -A option:  length of line 1 is more than "
       "80 and max = 80.\n\n" + kBlankAndBanner},
      {"yes AB | \"$MIRVO\" - -Ao",
       "\nMIRVO error: Maximum number of lines exceeded:  Maximum number = 1000, number in file "
       "= more than 1000.\n" + kBlankAndBanner},
  };
  for (const Case& c : cases) {
    // In a pipeline PIPESTATUS[1] is the status of the program, not of yes. A lone command has no
    // such entry, and the fallback $? is then the status of timeout, which is 124 if the time ran
    // out. PIPESTATUS exists in bash but not in plain sh.
    EXPECT_EQ(Shell("timeout 20 " + c.command + " >/dev/null 2>" + err +
                    "; exit ${PIPESTATUS[1]:-$?}"),
              1)
        << c.command;
    EXPECT_EQ(ReadFile(err), c.err) << c.command;
  }
}

}  // namespace
}  // namespace mirvo::testing
