// The readers driven in process on an opened data file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "input/aggregated_data.h"
#include "input/data_file.h"
#include "input/simple_data.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// On POSIX an unlinked file stays readable through a descriptor opened before the unlink, so Open
// has to come before the removal and the reading after it.
TEST(ReadersTest, OpenedFileIsReadEvenWhenRemoved) {
  // The file is opened once: what is read is what was opened, whatever
  // happens to the name afterwards.
  const std::string path = testing::WriteTempFile("removed.txt", "ABBA");
  DataFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  CodeSequence seq;
  IgnoredBytes ignored;
  GetSimpleData(file, 2700, &seq, &ignored);
  EXPECT_EQ(seq.View(), "ABBA");
  // A fresh DataFile fails on the same path, which shows the name really was gone while ABBA was
  // read.
  EXPECT_FALSE(DataFile().Open(path));
}

TEST(ReadersTest, CodesAcrossReadChunks) {
  // Letters and words split over the reader's 64 KiB chunks.
  std::string content(65535, ' ');
  content += "AB BA";
  const std::string path = testing::WriteTempFile("chunks.txt", content);
  // The sequence is declared outside this block and checked after it, so its codes have to outlive
  // the DataFile they were read from.
  CodeSequence seq;
  {
    DataFile file;
    ASSERT_TRUE(file.Open(path));
    IgnoredBytes ignored;
    GetSimpleData(file, 2700, &seq, &ignored);
    // Blanks are not counted as ignored, however many there are.
    EXPECT_EQ(ignored.count, 0);
  }
  EXPECT_EQ(seq.View(), "ABBA");
  EXPECT_EQ(seq.K, 2);
  AggregatedData data;
  DataFile file;
  ASSERT_TRUE(file.Open(path));
  // The same bytes read as words give one code per distinct line: AB becomes A and BA becomes B.
  // The sequence is reused, and its earlier ABBA must be replaced, not extended.
  GetAggregatedData(file, RunOptions{}, &data, &seq);
  ASSERT_EQ(data.lines.nodes().size(), 2u);
  EXPECT_EQ(data.lines.nodes()[0].text, "AB");
  EXPECT_EQ(data.lines.nodes()[1].text, "BA");
  EXPECT_EQ(seq.View(), "AB");
}

TEST(ReadersTest, CountsTheIgnoredBytes) {
  struct Case {
    const char* content;
    int64_t count;
    char first;
    int64_t line;
  };
  const Case cases[] = {
      {"AB BA\n", 0, 0, 0},
      {"A1B\n", 1, '1', 1},
      {"# night 1\nAB\n", 2, '#', 1},
      {"AB\r\nBA\n\n1 2,3\n", 4, '1', 4},
      {"W N1 N2 REM", 2, '1', 1},
  };
  for (const Case& c : cases) {
    const std::string path = testing::WriteTempFile("ignored.txt", c.content);
    DataFile file;
    ASSERT_TRUE(file.Open(path));
    CodeSequence seq;
    IgnoredBytes ignored;
    GetSimpleData(file, 2700, &seq, &ignored);
    EXPECT_EQ(ignored.count, c.count) << c.content;
    // With nothing ignored there is no first byte or line to compare.
    if (c.count == 0) continue;
    EXPECT_EQ(ignored.first, c.first) << c.content;
    EXPECT_EQ(ignored.firstLine, c.line) << c.content;
  }
}

}  // namespace
}  // namespace mirvo

namespace mirvo {
namespace {

TEST(ReadersTest, WhatTheDataLookLike) {
  struct Case {
    const char* name;
    const char* start;
    bool table;
    bool fasta;
  };
  // The two answers are independent, as the last case expects both. Separators alone do not make a
  // table: rows of 3 and 2 fields fail, and so does a single line.
  const Case cases[] = {
      {"csv with header", "epoch,stage\n1,W\n2,N\n", true, false},
      {"semicolons", "a;b;c\n1;2;3\n", true, false},
      {"tabs", "id\tstage\nx\tW\n", true, false},
      {"ragged commas", "a,b,c\n1,2\n", false, false},
      {"one line", "A,B,A,B\n", false, false},
      {"letters", "ABBA\nBAAB\n", false, false},
      {"fasta", "\n>chr1 x\nACGT\n", false, true},
      {"fasta with commas", ">a,b\nAC,GT\n", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeTable(c.start), c.table) << c.name;
    EXPECT_EQ(LooksLikeFasta(c.start), c.fasta) << c.name;
  }
}

TEST(ReadersTest, LettersReadOfATableOrFastaSaysWhatToUse) {
  std::string csv = "epoch,stage\n";
  // The header gives 10 letters and the rows 3000 more, alternating W and N, so this input is far
  // longer than the short table.
  for (int i = 0; i < 3000; ++i) csv += std::to_string(i) + "," + "WN"[i % 2] + "\n";
  struct Case {
    const char* name;
    std::string content;
    // Matched as a substring, so only the long table's case pins the prefix before the message.
    const char* line;  // expected on standard error
  };
  const Case cases[] = {
      {"short table", "epoch,stage\n1,W\n2,N\n",
       "the data look like a table: read one of its columns with -column NAME (or its number).\n"},
      {"fasta", ">r\nACGT\n", "the data look like FASTA records: read them with -fasta.\n"},
      {"long table", csv,
       "MIRVO hint: the data look like a table: read one of its columns with -column NAME (or its "
       "number).\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult r = testing::RunOnContent(c.content, {"-c", "1", "-p", "-1"}, "looks.txt");
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace mirvo
