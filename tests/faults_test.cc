// Failures of the environment: unwritable standard output, a closed pipe,
// unreadable data files, and awkward file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "input/data_file.h"
#include "base/error.h"
#include "run_test_support.h"

namespace mirvo::testing {
namespace {

TEST(FaultsTest, WriteErrorOnStandardOutputIsFatal) {
  const std::string data = WriteTempFile("full.txt", "ABAABBAB");
  const RunResult full = RunBinary({data}, "", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "\nMIRVO error: Write error on standard output:  No space left on device\n" + std::string(kBlankAndBanner));

  // A closed standard output.
  const std::string err = ScratchDir() + "/closed.err";
  EXPECT_EQ(Shell("\"$MIRVO\" " + data + " >&- 2>" + err), 1);
  EXPECT_EQ(ReadFile(err), "\nMIRVO error: Write error on standard output:  Bad file descriptor\n" + std::string(kBlankAndBanner));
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

TEST(FaultsTest, FileThatOpensButCannotBeReadIsNotFound) {
  // Opens, but every read fails with an I/O error.
  for (const char* mode : {"", "-Ao"}) {
    std::vector<std::string> args{"/proc/self/mem"};
    if (*mode) args.emplace_back(mode);
    const RunResult r = RunBinary(args);
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, "\nMIRVO error: Data file not found:  /proc/self/mem (Input/output error)\n" +
                         kUsageAndBanner) << mode;
    EXPECT_EQ(r.out.find("MIRVO: Reading"), std::string::npos) << mode;
  }
}

TEST(FaultsTest, ReadErrorIsFatalNotAnEndOfInput) {
  // Past the check the descriptor is swapped for one that cannot be read,
  // so the reader's first read fails.
  const std::string path = WriteTempFile("swapped.txt", "ABAB");
  DataFile file;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_TRUE(file.Adopt(fd, path));
  const int unreadable = ::open("/dev/null", O_WRONLY);
  ASSERT_EQ(::dup2(unreadable, fd), fd);
  ::close(unreadable);
  try {
    file.ForEachChunk([](std::string_view) {});
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Read error in data file: ");
    EXPECT_EQ(e.detail(), path);
    EXPECT_FALSE(e.showUsage());
  }
}

TEST(FaultsTest, StandardInputAsDataFile) {
  // A pipe cannot be tried without consuming it: the check lets it through
  // and the reader gets every byte.
  const std::string out = ScratchDir() + "/stdin.out";
  EXPECT_EQ(Shell("printf ABAB | \"$MIRVO\" /dev/stdin -c 1 >" + out), 0);
  EXPECT_NE(ReadFile(out).find("The list length is 4, and the number of distinct values is 2."),
            std::string::npos);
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
