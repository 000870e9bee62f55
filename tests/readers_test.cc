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

TEST(ReadersTest, OpenedFileIsReadEvenWhenRemoved) {
  // The file is opened once: what is read is what was opened, whatever
  // happens to the name afterwards.
  const std::string path = testing::WriteTempFile("removed.txt", "ABBA");
  DataFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  CodeSequence seq;
  GetSimpleData(file, &seq);
  EXPECT_EQ(seq.View(), "ABBA");
  EXPECT_FALSE(DataFile().Open(path));
}

TEST(ReadersTest, CodesAcrossReadChunks) {
  // Letters and words split over the reader's 64 KiB chunks.
  std::string content(65535, ' ');
  content += "AB BA";
  const std::string path = testing::WriteTempFile("chunks.txt", content);
  CodeSequence seq;
  {
    DataFile file;
    ASSERT_TRUE(file.Open(path));
    GetSimpleData(file, &seq);
  }
  EXPECT_EQ(seq.View(), "ABBA");
  EXPECT_EQ(seq.K, 2);
  AggregatedData data;
  DataFile file;
  ASSERT_TRUE(file.Open(path));
  GetAggregatedData(file, RunOptions{}, &data, &seq);
  ASSERT_EQ(data.lines.nodes().size(), 2u);
  EXPECT_EQ(data.lines.nodes()[0].text, "AB");
  EXPECT_EQ(data.lines.nodes()[1].text, "BA");
  EXPECT_EQ(seq.View(), "AB");
}

}  // namespace
}  // namespace mirvo
