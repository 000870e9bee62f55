// Columns of delimited tables as real exports shape them, and the input
// details every mode shares: the byte-order mark, measured values given
// as letters, and the defaults of a long series.
#include "input/table_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "input/simple_data.h"
#include "run/option_rules.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

struct Column {
  std::string codes;
  std::vector<std::string> states;
  std::vector<int64_t> counts;
  ColumnRead read;
};

Column ReadColumn(const std::string& content, const ColumnChoice& choice) {
  const std::string path = testing::WriteTempFile("table.csv", content);
  DataFile file;
  EXPECT_TRUE(file.Open(path));
  CodeSequence seq;
  std::vector<TokenState> states;
  Column c;
  GetColumnData(file, choice, 2700, &seq, &states, &c.read);
  c.codes = seq.codes;
  for (const TokenState& s : states) {
    c.states.push_back(s.token);
    c.counts.push_back(s.count);
  }
  return c;
}

ColumnChoice ByName(const std::string& name, bool skipMissing = false) {
  ColumnChoice choice;
  choice.name = name;
  choice.skipMissing = skipMissing;
  return choice;
}

ColumnChoice Blanks(const std::string& name) {
  ColumnChoice choice = ByName(name);
  choice.separator = ' ';
  return choice;
}

ColumnChoice ByNumber(int number, bool header) {
  ColumnChoice choice;
  choice.number = number;
  choice.header = header;
  return choice;
}

TEST(TableDataTest, RealShapedExports) {
  struct Case {
    const char* name;
    std::string content;
    ColumnChoice choice;
    std::string codes;
    std::vector<std::string> states;
    char separator;
    int64_t dropped;
  };
  const Case cases[] = {
      {"hypnogram CSV with a header", "epoch,onset_s,stage\n1,0,W\n2,30,W\n3,60,N1\n4,90,N2\n",
       ByName("stage"), "AABC", {"W", "N1", "N2"}, ',', 0},
      {"the same as TSV with CRLF", "epoch\tonset_s\tstage\r\n1\t0\tW\r\n2\t30\tN1\r\n3\t60\tW\r\n",
       ByName("stage"), "ABA", {"W", "N1"}, '\t', 0},
      {"semicolons, decimal commas in quotes", "t;x;label\n0;\"1,5\";up\n1;\"2,5\";down\n",
       ByName("label"), "AB", {"up", "down"}, ';', 0},
      {"quoted labels holding commas, quotes and a line end",
       "id,label\n1,\"a, b\"\n2,\"say \"\"hi\"\"\"\n3,\"two\nlines\"\n4,\"a, b\"\n", ByName("label"),
       "ABCA", {"a, b", "say \"hi\"", "two\nlines"}, ',', 0},
      {"blanks around unquoted fields, a blank line", "a , b\n x , y \n\n z , y\n",
       ByName("b"), "AA", {"y"}, ',', 0},
      {"a column by number without a header", "1,W\n2,W\n3,N1\n", ByNumber(2, false), "AAB",
       {"W", "N1"}, ',', 0},
      {"a column by number after a header", "epoch,stage\n1,W\n2,N1\n", ByNumber(2, true), "AB",
       {"W", "N1"}, ',', 0},
      {"a numeric column is labels too", "t,level\n0,3\n1,1\n2,3\n", ByName("level"), "ABA",
       {"3", "1"}, ',', 0},
      {"empty and missing fields skipped", "e,stage\n1,W\n2,\n3\n4,N1\n", ByName("stage", true),
       "AB", {"W", "N1"}, ',', 2},
      {"one column, no separator", "stage\nW\nN1\nW\n", ByName("stage"), "ABA", {"W", "N1"}, ',',
       0},
      {"no line end after the last record", "s\nA\nB", ByName("s"), "AB", {"A", "B"}, ',', 0},
      {"blank lines before the header", "\n  \r\nstage\tx\nA\t1\nB\t2\n", ByName("stage"), "AB",
       {"A", "B"}, '\t', 0},
      // A quote inside a header field is a character, as in the fields.
      {"a stray quote in the header", "len 5\",stage\n1,A\n2,B\n", ByName("stage"), "AB",
       {"A", "B"}, ',', 0},
      {"a quoted header name with doubled quotes", "id,\"say \"\"hi\"\"\",s\n1,x,A\n",
       ByName("say \"hi\""), "A", {"x"}, ',', 0},
      // "" is a field that is there and empty: missing, not a blank line.
      {"a quoted empty field skipped", "s\nA\n\"\"\nB\n\n", ByName("s", true), "AB", {"A", "B"},
       ',', 1},
      {"a header name twice, chosen by number", "s,s\nA,B\n", ByNumber(2, true), "A", {"B"}, ',',
       0},
      // -sep space: runs of blanks part fields, blanks at either end part
      // nothing, and quotes still hold blanks.
      {"a value and a label parted by blanks", "value   label\n0.1234   down\n0.5 up\n",
       Blanks("label"), "AB", {"down", "up"}, ' ', 0},
      {"blanks at the ends, tabs, CRLF and a quoted label",
       "  v\tlabel  \r\n  1\t \"slow wave\"\r\n2  up  \r\n", Blanks("label"), "AB",
       {"slow wave", "up"}, ' ', 0},
  };
  for (const Case& c : cases) {
    const Column got = ReadColumn(c.content, c.choice);
    EXPECT_EQ(got.codes, c.codes) << c.name;
    EXPECT_EQ(got.states, c.states) << c.name;
    EXPECT_EQ(got.read.separator, c.separator) << c.name;
    EXPECT_EQ(got.read.dropped, c.dropped) << c.name;
  }
}

TEST(TableDataTest, Errors) {
  struct Case {
    const char* name;
    std::string content;
    ColumnChoice choice;
    std::string detail;  // the message's detail
  };
  const Case cases[] = {
      {"no such column", "epoch,onset_s,stage\n1,0,W\n", ByName("sleep"),
       "sleep (a comma-separated header of: epoch, onset_s, stage)."},
      {"an empty field", "e,stage\n1,W\n2,\n", ByName("stage"),
       "column stage on line 3 is empty (use -missing skip to drop such fields)."},
      {"a short record", "e,stage\n1,W\n2\n", ByName("stage"),
       "column stage on line 3 is empty (use -missing skip to drop such fields)."},
      {"a quote left open", "s\n\"W\nN1\n", ByName("s"), "the field opened on line 2."},
      {"a quoted empty field", "s\nA\n\"\"\n", ByName("s"),
       "column s on line 3 is empty (use -missing skip to drop such fields)."},
      {"a header name twice", "t,s,x,s\n1,A,2,B\n", ByName("s"),
       "\"s\" is columns 2 and 4; choose one by its number with -header."},
  };
  for (const Case& c : cases) {
    try {
      ReadColumn(c.content, c.choice);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(SpellMentions(e.detail(), Spelling::kCommandLine), c.detail) << c.name;
    }
  }
}

TEST(InputDetailsTest, ByteOrderMarkIsNotData) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string content;
    std::string line;  // a line the report must hold
  };
  const Case cases[] = {
      {"tokens", {"-tokens", "-c", "1"}, bom + "W W N1\n",
       "  W                                    A              2        0.667\n"},
      {"a column", {"-column", "stage", "-c", "1"}, bom + "stage\nW\nN1\n",
       "  W                                    A              1        0.500\n"},
      {"letters, with no warning", {"-c", "1"}, bom + "ABAB\n",
       "MIRVO: The list length is 4, and the number of distinct values is 2.\n"},
      {"aggregated lines", {"-Ao"}, bom + "AB AB BA\n",
       "  AB                                   A           2           0.667\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = testing::RunOnContent(c.content, c.options, "bom.txt");
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST(InputDetailsTest, MeasuredValuesGivenAsLetters) {
  struct Case {
    const char* content;
    bool numeric;
  };
  const Case cases[] = {
      {"0.8730927344\n0.1\n-3.536525e-01\n1e-3\n0.5\n0.25\n2\n3\n", true},
      {"0.00 -3.536525e-01 0.01 -3.2e-01 0.02 -3.1e-01 0.03 -3.0e-01\n", true},
      {"1,2,3,4,5,6,7,8,9\n", true},
      {"W W N1 N2 N2 N3 N3 N2 REM W\n", false},
      {"0.5 0.7 0.1\n", false},  // too few words to tell
      {"A1 B2 C3 D4 E5 F6 G7 H8 I9\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksNumeric(c.content), c.numeric) << c.content;
  const testing::RunResult r =
      testing::RunOnContent("0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n0.7\n0.8\n", {}, "values.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "MIRVO warning: the data look like measured values, not letters; turn them into "
            "states with -ordinal M or -bins N (or -tokens if each number is a label).\n");
}

TEST(InputDetailsTest, LongSeriesStopWhereEveryPatternIsSeenOnce) {
  // 10^6 codes: an order-free walk over four letters, whose longest
  // repeated pattern is some 20 codes; a period of 7 codes, whose patterns
  // repeat at every length up to N - 7 and stop nowhere before c = N / 2
  // would be asked for, so it is given -c.
  std::string codes;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 1'000'000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    codes.push_back("ACGT"[x >> 62]);
  }
  const testing::RunResult r = testing::RunOnContent(codes, {"-max", "1000000", "-csv"}, "long.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  // The df column (the sixth) of each row after the header.
  std::vector<int> df;
  for (const std::string& row : testing::LinesStartingWith(r.out, "")) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1) {
      fields.push_back(row.substr(from, comma - from));
    }
    if (fields.size() >= 6 && fields[0] != "C") df.push_back(std::stoi(fields[5]));
  }
  // The last row is the first length without a repeated pattern (df 0,
  // the one cell of the patterns seen once); every row before it has one.
  ASSERT_GE(df.size(), 3u);
  EXPECT_EQ(df.back(), 0);
  for (size_t i = 0; i + 1 < df.size(); ++i) EXPECT_GT(df[i], 0) << "C = " << i + 1;
  EXPECT_LT(df.size(), 40u);
  // The text report says why, and prints no partial table without -p.
  const testing::RunResult text = testing::RunOnContent(codes, {"-max", "1000000"}, "long.txt");
  EXPECT_NE(text.out.find("MIRVO: Past 2700 codes without -c, c is the first length whose every "
                          "pattern is seen once,\n       and partial tables print only with -p.\n"),
            std::string::npos);
  EXPECT_EQ(text.out.find("Partial Statistics"), std::string::npos);
  // Up to 2700 codes the defaults stay: c = p = N / 2.
  const testing::RunResult short_ =
      testing::RunOnContent(codes.substr(0, 2700), {"-p", "-1"}, "short.txt");
  EXPECT_NE(short_.out.find("analyzed up to c = 1350 and partial statistics"), std::string::npos);
}

}  // namespace
}  // namespace mirvo
