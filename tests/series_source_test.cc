// The series source: what each kind of many series yields, pooled and one
// by one, and the notes it gives as it reads.
#include "input/series_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "run/option_rules.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// Records the notes, in order, as words.
class NoteLog : public ReadNotes {
 public:
  std::vector<std::string> log;
  // The step is logged as its enumerator's number, so reordering the Step enumeration changes the
  // texts expected below, such as "reading 4".
  void Reading(Step step) override { log.push_back("reading " + std::to_string(int(step))); }
  void ColumnDone(const ColumnRead& read, std::string_view by, size_t groups) override {
    log.push_back("column " + read.column + " by '" + std::string(by) + "' " +
                  std::to_string(groups));
  }
  void States(std::span<const TokenState> states, int64_t N) override {
    log.push_back("states " + std::to_string(states.size()) + " of " + std::to_string(N));
  }
  void Records(size_t records, int64_t dropped) override {
    log.push_back("records " + std::to_string(records) + " dropped " + std::to_string(dropped));
  }
};

// A series' states, by name, in code order.
std::string Named(const SeriesInput& in) {
  // Each state is followed by a space, the last one too, hence the trailing space in the expected
  // texts.
  std::string out;
  for (const TokenState& s : in.tokens) out += s.token + "=" + std::to_string(s.count) + " ";
  return out;
}

TEST(SeriesSourceTest, FastaRecordsAndTheirPool) {
  RunOptions options;
  options.fasta = true;
  DataFile file;
  // The first record splits into ACG and TT around its two N's, which are the two dropped codes;
  // the lower-case bases of the second come out as GGA. That gives the pooled segments 3, 2 and 3.
  file.UseMemory(">r1 first\nACGNNTT\n>r2\nggA\n", "mem.fa");
  NoteLog notes;
  ManySeries many(options, file, notes);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many.Name(0), "r1");
  EXPECT_EQ(many.Name(1), "r2");
  // The notes are complete before any Take or Pool: for FASTA the constructor has already read the
  // records.
  EXPECT_EQ(notes.log, (std::vector<std::string>{"reading 4", "records 2 dropped 2"}));
  const SeriesInput pooled = many.Pool();
  // The unknown bases end a segment; no window spans two records.
  EXPECT_EQ(pooled.seq.View(), "ACGTTGGA");
  EXPECT_EQ(pooled.segments, (std::vector<int64_t>{3, 2, 3}));
  EXPECT_EQ(pooled.seq.K, 4);
  EXPECT_EQ(pooled.dropped, 2);
}

TEST(SeriesSourceTest, GroupsShareOneTableOfStates) {
  RunOptions options;
  options.column = "stage";
  options.by = "id";
  DataFile file;
  // Group b comes first because its row does, not by the alphabet. The states are numbered over
  // the whole column in the order they are met: W, N, then R.
  file.UseMemory("id,stage\nb,W\nb,N\na,R\nb,W\na,W\n", "mem.csv");
  NoteLog notes;
  ManySeries many(options, file, notes);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(notes.log, (std::vector<std::string>{"reading 5", "column stage by 'id' 2"}));
  const SeriesInput b = many.Take(0);
  const SeriesInput a = many.Take(1);
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(a.name, "a");
  // Each holds only its own states, in the table's order, with its counts.
  EXPECT_EQ(Named(b), "W=2 N=1 ");
  // Group a meets R before W in its own rows, yet W is listed first because the shared table's
  // order decides.
  EXPECT_EQ(Named(a), "W=1 R=1 ");
  ASSERT_NE(b.stateNames, nullptr);
  // Compares the pointers, not the names: both series must refer to the same table, and an equal
  // copy would fail.
  EXPECT_EQ(b.stateNames, a.stateNames);
  EXPECT_EQ(*b.stateNames, (std::vector<std::string>{"W", "N", "R"}));
}

TEST(SeriesSourceTest, ManifestFilesAreReadWhenTaken) {
  const std::string one = testing::WriteTempFile("source_one.txt", "ABAB");
  const std::string two = testing::WriteTempFile("source_two.txt", "x y x");
  RunOptions options;
  options.manifest = true;
  options.tokens = true;
  options.dataFile = "list.txt";
  const std::string list = one + "\n# a comment\n\n" + two + "\n";
  DataFile file;
  file.UseMemory(list, "list.txt");
  NoteLog notes;
  ManySeries many(options, file, notes);
  ASSERT_EQ(many.size(), 2u);
  // The constructor reads only the list, whose comment and blank line give no series. The listed
  // files are opened by Take, so the notes start there.
  EXPECT_TRUE(notes.log.empty());
  EXPECT_EQ(many.Name(1), two);
  const SeriesInput first = many.Take(0);
  // "ABAB" has no blank in it, so as tokens it is a single code with a single state.
  EXPECT_EQ(notes.log, (std::vector<std::string>{"reading 1", "states 1 of 1"}));
  EXPECT_EQ(first.file, one);
  // Pooled by name: the first file's token is a state of its own.
  DataFile listAgain;
  listAgain.UseMemory(list, "list.txt");
  ManySeries again(options, listAgain, notes);
  const SeriesInput pooled = again.Pool();
  // The second file adds x, y, x after the one token of the first, which gives the counts here and
  // the segment lengths 1 and 3.
  EXPECT_EQ(Named(pooled), "ABAB=1 x=2 y=1 ");
  EXPECT_EQ(pooled.segments, (std::vector<int64_t>{1, 3}));
}

TEST(SeriesSourceTest, RefusalsNameTheirCause) {
  struct Case {
    const char* name;
    std::string list;
    const char* expected;
  };
  // The path with a NUL is built with an explicit length of 4, since a plain literal would end at
  // the NUL and leave just "a".
  const Case cases[] = {
      {"missing listed file", "/nonexistent/nowhere.txt\n", "Listed data file not found: "},
      {"NUL in a path", std::string("a\0b\n", 4), "NUL byte in a path of the manifest: "},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.manifest = true;
    options.dataFile = "list.txt";
    DataFile file;
    file.UseMemory(c.list, "list.txt");
    NoteLog notes;
    try {
      // The refusal may come from the constructor or from Take; the failure below is reached when
      // neither throws.
      ManySeries many(options, file, notes);
      for (size_t i = 0; i < many.size(); ++i) many.Take(i);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      // Compares the message alone; the detail that goes with it is not checked here.
      EXPECT_EQ(e.message(), c.expected) << c.name;
    }
  }
}

TEST(SeriesSourceTest, PoolHoldsTheTotalToTheLimit) {
  RunOptions options;
  options.fasta = true;
  // Each record fits the limit of 5 by itself, with 4 and 3 codes, but the pool of 7 does not. The
  // constructor stands outside the expectation, so it has to accept the same input.
  options.maxListLength = 5;
  DataFile file;
  file.UseMemory(">a\nACGT\n>b\nACG\n", "mem.fa");
  NoteLog notes;
  ManySeries many(options, file, notes);
  EXPECT_THROW(many.Pool(), FatalError);
}

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

// Runs ReadSeries over missing values in a table column and in tokens, both skipped and split. The
// BOM has a literal of its own because its last hex escape would otherwise take the e of "epoch"
// as one more digit.
TEST(SeriesSourceTest, MissingLabelsAndGaps) {
  // A hypnogram export: a BOM, CRLF, "Unscored" epochs and a blank one.
  const std::string csv =
      "\xEF\xBB\xBF" "epoch,stage\r\n1,W\r\n2,W\r\n3,Unscored\r\n4,N1\r\n5,\r\n6,N2\r\n7,N2\r\n"
      "8,Unscored\r\n9,W\r\n";
  struct Case {
    const char* name;
    std::string content;
    bool column;
    std::vector<std::string> na;
    const char* missing;  // "error", "skip" or "split"
    std::string states;   // name=count in code order
    // Left empty when the series stays in one piece, either because nothing was split or because
    // the gaps lie only at its ends.
    std::vector<int64_t> segments;
    int64_t dropped;
  };
  // In the split case with -na the rows read W W, gap, N1, gap, N2 N2, gap, W, hence segments 2,
  // 1, 2, 1 and three dropped. Without -na, "Unscored" is a state like the others and just the
  // blank epoch cuts, giving 4 and 4. Neighbouring gaps make one cut and no empty segment, as with
  // the two blank lines before N2, though each counts as dropped.
  const Case cases[] = {
      {"column, -na, skip", csv, true, {"Unscored"}, "skip", "W=3 N1=1 N2=2 ", {}, 3},
      {"column, -na, split", csv, true, {"Unscored"}, "split", "W=3 N1=1 N2=2 ", {2, 1, 2, 1}, 3},
      {"column, only the blank epoch splits", csv, true, {}, "split",
       "W=3 Unscored=2 N1=1 N2=2 ", {4, 4}, 1},
      {"tokens, two labels, split", "a b ? c a NA b\n? ?\n", false, {"?", "NA"}, "split",
       "a=2 b=2 c=1 ", {2, 2, 1}, 4},
      {"tokens, leading and trailing gaps", "? a b ?\n", false, {"?"}, "split", "a=1 b=1 ", {}, 2},
      // A table of one column: a blank line is its empty field.
      {"one column, blank epochs", "stage\nW\nW\n\nN1\n\n\nN2\n", true, {}, "split",
       "W=2 N1=1 N2=1 ", {2, 1, 1}, 3},
  };
  for (const Case& c : cases) {
    RunOptions options;
    if (c.column) {
      options.column = "stage";
    } else {
      options.tokens = true;
    }
    options.na = c.na;
    // "split" sets both flags, since a split series loses its missing codes as well.
    options.skipMissing = std::string(c.missing) != "error";
    options.splitMissing = std::string(c.missing) == "split";
    DataFile file;
    file.UseMemory(c.content, "mem.txt");
    NoteLog notes;
    SeriesInput in;
    ReadSeries(options, file, &in, notes);
    EXPECT_EQ(Named(in), c.states) << c.name;
    EXPECT_EQ(in.segments, c.segments) << c.name;
    // Missing labels and blanks are counted in `missing`, not in the `dropped` field that holds
    // the unknown bases of a FASTA pool.
    EXPECT_EQ(in.missing, c.dropped) << c.name;
  }
}

TEST(SeriesSourceTest, MeasuredValuesCountTheirMissingLabels) {
  RunOptions options;
  options.bins = 2;
  // Only "NA" is listed as a label; "inf" parses as a number but is left out and counted all the
  // same, so 1, 2 and 3 remain.
  options.na = {"NA"};
  options.skipMissing = true;
  DataFile file;
  file.UseMemory("1\nNA\n2\ninf\n3\n", "mem.txt");
  NoteLog notes;
  SeriesInput in;
  ReadSeries(options, file, &in, notes);
  EXPECT_EQ(in.seq.N(), 3);
  EXPECT_EQ(in.missing, 2);  // the label and the infinity
}

TEST(SeriesSourceTest, AMissingLabelStopsTheRunUnlessAsked) {
  RunOptions options;
  options.tokens = true;
  // A label is named but neither skipping nor splitting is asked for, so meeting it must raise an
  // error rather than make "?" a state.
  options.na = {"?"};
  DataFile file;
  file.UseMemory("a b\n? a\n", "mem.txt");
  NoteLog notes;
  SeriesInput in;
  try {
    ReadSeries(options, file, &in, notes);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Missing value in data file: ");
    // The detail is spelled for the command line before it is compared, which is why the options
    // appear as "-missing skip" and "-missing split". Lines count from 1: the "?" opens the
    // second.
    EXPECT_EQ(SpellMentions(e.detail(), Spelling::kCommandLine),
              "\"?\" on line 2 is a label read as missing (use -missing skip or -missing split).");
  }
}

}  // namespace
}  // namespace mirvo
