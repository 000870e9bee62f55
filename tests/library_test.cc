// The run over a series in memory against the program over the same bytes
// in a file: every reader, limit and error must come out byte for byte the
// same.
#include "run/library.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo {
namespace {

struct Case {
  const char* name;
  std::string content;
  std::vector<std::string> options;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  // Past one read chunk of a file, so that the file is read in pieces
  // where memory is one.
  std::string longTokens;
  for (int i = 0; i < 20000; ++i) longTokens += i % 3 == 0 ? "rain " : "sun\n";
  return {
      {"letters_text", "ABAABBAB", {}},
      {"letters_json_extended", "ABAABBAB", {"-json", "-x"}},
      {"letters_csv", "AB BA\nAAB", {"-csv", "-c", "3"}},
      {"letters_skipped_bytes", "AB,BA 12", {}},
      {"letters_over_limit_true_length", "ABCDEFG", {"-max", "3"}},
      {"letters_order_and_shuffle", "ABAABBABBBAB", {"-json", "-order", "2", "-shuffle", "4"}},
      {"tokens", "# comment\nW N1 N1, REM W\nW", {"-tokens"}},
      {"tokens_long", longTokens, {"-tokens", "-json", "-c", "4", "-max", "30000"}},
      {"tokens_over_limit_true_length", "a b c d e", {"-tokens", "-max", "2"}},
      {"ragged", "ABC AB ABC A", {"-Ar", "-json"}},
      {"even_entropy", "ABC ABC ABD", {"-Ae"}},
      {"even_unequal", "ABC AB", {"-Ae"}},
      {"pooled", "AB AB CD EF AB", {"-Az", "-json"}},
      {"aggregation_only", "AB AB CD", {"-Ao"}},
      {"nothing_to_do", "", {"-json", "-x"}},
      {"p_above_c", "ABAB", {"-c", "1", "-p", "2"}},
      {"bad_option", "ABAB", {"-bogus"}},
  };
}

class LibraryTest : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryTest, SameAsTheProgramOnAFile) {
  const Case& c = GetParam();
  const std::string path = testing::WriteTempFile(std::string(c.name) + ".txt", c.content);
  std::vector<std::string> args{path};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const testing::RunResult file = testing::RunBinary(args);
  const LibraryRun memory = RunOnMemory(c.options, c.content, path);
  EXPECT_EQ(memory.status, file.status);
  EXPECT_EQ(memory.out, file.out);
  EXPECT_EQ(memory.err, file.err);
}

INSTANTIATE_TEST_SUITE_P(Readers, LibraryTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mirvo
