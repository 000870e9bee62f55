// Failures of the environment: unwritable standard output, a closed pipe,
// unreadable data files, and awkward file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `script` under bash with MIRVO set to the program; returns the exit
// status of bash.
int Shell(const std::string& script) {
  const std::string command = "MIRVO='" MIRVO_BINARY "' bash -c '" + script + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FaultsTest, WriteErrorOnStandardOutputIsFatal) {
  const std::string data = WriteTempFile("full.txt", "ABAABBAB");
  const RunResult full = RunBinary({data}, "", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, ErrorText("Write error on standard output: ", "No space left on device", false));

  // A closed standard output.
  const std::string err = ScratchDir() + "/closed.err";
  EXPECT_EQ(Shell("\"$MIRVO\" " + data + " >&- 2>" + err), 1);
  EXPECT_EQ(ReadFile(err), ErrorText("Write error on standard output: ", "Bad file descriptor", false));
}

TEST(FaultsTest, ClosedPipeEndsTheRunQuietly) {
  std::string codes;
  for (int i = 0; i < 2700; ++i) codes.push_back(static_cast<char>('A' + (i * 7919 % 26)));
  const std::string data = WriteTempFile("pipe.txt", codes);
  const std::string err = ScratchDir() + "/pipe.err";
  // 141 = killed by SIGPIPE, as other command-line tools are.
  EXPECT_EQ(Shell("\"$MIRVO\" " + data + " 2>" + err +
                  " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"),
            141);
  EXPECT_EQ(ReadFile(err), "");
}

TEST(FaultsTest, UnreadableDataFiles) {
  // Opens, but every read fails with an I/O error.
  const RunResult io = RunBinary({"/proc/self/mem"});
  EXPECT_EQ(io.status, 1);
  EXPECT_EQ(io.err, ErrorText("Read error in data file: ", "/proc/self/mem", false));
  EXPECT_NE(io.out.find("MIRVO: Reading data from file....\n"), std::string::npos);

  const RunResult aggregated = RunBinary({"/proc/self/mem", "-Ao"});
  EXPECT_EQ(aggregated.status, 1);
  EXPECT_EQ(aggregated.err, ErrorText("Read error in data file: ", "/proc/self/mem", false));
}

TEST(FaultsTest, FileNameWithSpaces) {
  const std::string data = WriteTempFile("my data file.txt", "AB AB BA");
  const RunResult plain = RunBinary({data});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("The list length is 6, and the number of distinct values is 2."),
            std::string::npos);
  const RunResult aggregated = RunBinary({data, "-Ao"});
  EXPECT_EQ(aggregated.status, 0);
  EXPECT_NE(aggregated.out.find("The number of lines is 3"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::testing
