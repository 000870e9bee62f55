// The readers driven in process, for the paths the command-line check
// normally keeps them from: a file gone by the time it is read.
#include <gtest/gtest.h>

#include <string>

#include "input/aggregated_data.h"
#include "input/simple_data.h"
#include "run/fatal.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

TEST(ReadersTest, FileGoneBeforeReading) {
  const std::string path = testing::ScratchDir() + "/gone.txt";
  CodeSequence seq;
  try {
    GetSimpleData(&seq, path);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "File not found -");
    EXPECT_EQ(e.detail(), path);
    EXPECT_FALSE(e.showUsage());
    EXPECT_EQ(e.status(), 1);
  }
  AggregatedData data;
  try {
    GetAggregatedData(&data, path, false, false, &seq);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "File not found -");
    EXPECT_EQ(e.detail(), path);
    EXPECT_FALSE(e.showUsage());
  }
}

TEST(ReadersTest, CodesAcrossReadChunks) {
  // Letters and words split over the reader's 64 KiB chunks.
  std::string content(65535, ' ');
  content += "AB BA";
  const std::string path = testing::WriteTempFile("chunks.txt", content);
  CodeSequence seq;
  GetSimpleData(&seq, path);
  EXPECT_EQ(seq.View(), "ABBA");
  EXPECT_EQ(seq.K, 2);
  AggregatedData data;
  GetAggregatedData(&data, path, false, false, &seq);
  ASSERT_EQ(data.lines.nodes().size(), 2u);
  EXPECT_EQ(data.lines.nodes()[0].text, "AB");
  EXPECT_EQ(data.lines.nodes()[1].text, "BA");
  EXPECT_EQ(seq.View(), "AB");
}

}  // namespace
}  // namespace mirvo
