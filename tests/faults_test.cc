// Failures of the environment: unwritable standard output, a closed pipe,
// unreadable data files, and awkward file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "input/data_file.h"
#include "run/driver.h"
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
    // The system's reason follows the name, as when the file is not found.
    EXPECT_EQ(e.detail(), path + " (Bad file descriptor)");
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

namespace mirvo::testing {
namespace {

TEST(FaultsTest, FifoWithAOneShotWriter) {
  // The input is opened once: a writer that opens, writes and closes at
  // once neither loses its data nor leaves the reader waiting.
  const std::string fifo = ScratchDir() + "/fifo";
  const std::string out = ScratchDir() + "/fifo.out";
  // What the same bytes give from a regular file.
  const std::string plain = RunBinary({WriteTempFile("fifo.txt", "ABAABBAB\n"), "-csv"}).out;
  ASSERT_NE(plain.find("\r\n4,0,,,0,0,5,0,"), std::string::npos) << plain;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Shell("rm -f " + fifo + " && mkfifo " + fifo + " && (printf \"ABAABBAB\\n\" > " +
                    fifo + " &) && timeout 10 \"$MIRVO\" " + fifo + " -csv >" + out),
              0)
        << "run " << i;
    EXPECT_EQ(ReadFile(out), plain) << "run " << i;
  }
}

TEST(FaultsTest, NonBlockingStandardOutputWithASlowReader) {
  std::string codes;
  uint32_t x = 1;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    codes.push_back(static_cast<char>('A' + (x >> 16) % 26));
  }
  const std::string data = WriteTempFile("slow-reader.txt", codes);
  const std::string plain = ScratchDir() + "/blocking.out";
  ASSERT_EQ(Shell("\"$MIRVO\" " + data + " -c 5 >" + plain), 0);
  ASSERT_GT(ReadFile(plain).size(), 200000u);
  // The reader starts late, so the pipe fills and writes would fail with
  // EAGAIN; the program must wait and write everything.
  const std::string out = ScratchDir() + "/nonblocking.out";
  EXPECT_EQ(Shell("python3 -c \"import fcntl, os, sys; fcntl.fcntl(1, fcntl.F_SETFL, "
                  "fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK); os.execv(sys.argv[1], "
                  "sys.argv[1:])\" \"$MIRVO\" " + data + " -c 5 | (sleep 1; cat >" + out +
                  "); exit ${PIPESTATUS[0]}"),
            0);
  EXPECT_EQ(ReadFile(out), ReadFile(plain));
}

TEST(FaultsTest, RealErrorBeforeTheWriteError) {
  const std::string data = WriteTempFile("full2.txt", "ABAB");
  const RunResult r = RunBinary({data, "-bogus"}, "", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\nMIRVO error: Unrecognized optional argument:  -bogus\n" + std::string(kUsage) +
                std::string(kHelpHint) +
                "\nMIRVO error: Write error on standard output:  No space left on device\n" +
                kBlankAndBanner);
}

TEST(FaultsTest, NoRawBytesInMessages) {
  const std::string data = WriteTempFile("esc.txt", "ABAB");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{ScratchDir() + "/\x1b[31mred"},
       "\nMIRVO error: Data file not found:  " + ScratchDir() + "/\\x1b[31mred\n" +
           kUsageAndBanner},
      {{data, "x\x07y"}, "\nMIRVO error: Unrecognized argument:  x\\x07y\n" + kUsageAndBanner},
      {{data, "-max", "\xe2\x80"},
       "\nMIRVO error: Invalid value for optional argument -max:  \\xe2\\x80\n" +
           kUsageAndBanner},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(FaultsTest, OutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#else
  // 2 * 10^6 codes of 4 letters at -c 10: the longer lengths' statistics
  // are filled on worker threads, whose allocations fail under some limits.
  std::string codes(2'000'000, 'A');
  uint64_t x = 88172645463325252u;
  for (char& ch : codes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    ch = "ACGT"[x >> 62];
  }
  struct Case {
    const char* name;
    std::string data;
    std::string args;
    int fromKb, toKb, stepKb;
    std::string message;  // how the error text starts
  };
  const Case cases[] = {
      {"eight codes", WriteTempFile("oom.txt", "ABAABBAB"), "", 3000, 9000, 250,
       "\nMIRVO error: malloc out memory in Main. \n\n"},
      {"2 10^6 codes", WriteTempFile("oom-long.txt", codes), " -max 2000000 -c 10 -p -1", 56000,
       92000, 2000, "\nMIRVO error: malloc out memory in "},
  };
  const std::string err = ScratchDir() + "/oom.err";
  for (const Case& c : cases) {
    // Address-space limits from too little to load the program (status
    // 127) to enough for the run: in between, running out of memory must
    // end with the error message and status 1, never with an abort.
    int reported = 0;
    for (int kb = c.fromKb; kb <= c.toKb; kb += c.stepKb) {
      const int status = Shell("ulimit -v " + std::to_string(kb) + "; \"$MIRVO\" " + c.data + c.args +
                               " >/dev/null 2>" + err);
      EXPECT_TRUE(status == 0 || status == 1 || status == 127)
          << c.name << ", " << kb << " KB: status " << status;
      if (status == 1) {
        EXPECT_EQ(ReadFile(err).rfind(c.message, 0), 0u) << c.name << ", " << kb << " KB: " << ReadFile(err);
        ++reported;
      }
    }
    EXPECT_GT(reported, 0) << c.name;
  }
#endif
}

TEST(FaultsTest, EveryExceptionEndsAsAMessage) {
  // What the standard library can throw on a run's path, thrown into the
  // one error path: a message and status 1, never an abort.
  struct Case {
    const char* name;
    std::exception_ptr thrown;
    std::string line;  // the error line
  };
  const Case cases[] = {
      {"a fatal error", std::make_exception_ptr(FatalError("Something: ", "x")),
       "\nMIRVO error: Something:  x\n"},
      {"no memory", std::make_exception_ptr(std::bad_alloc()),
       "\nMIRVO error: malloc out memory in Main. \n"},
      {"no thread",
       std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                 "thread")),
       "\nMIRVO error: System error in Main:  thread: Resource temporarily unavailable\n"},
      {"a length", std::make_exception_ptr(std::length_error("vector::reserve")),
       "\nMIRVO error: Internal error in Main:  vector::reserve\n"},
      {"a range", std::make_exception_ptr(std::out_of_range("stoi")),
       "\nMIRVO error: Internal error in Main:  stoi\n"},
      {"a broken promise", std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)),
       "\nMIRVO error: Internal error in Main:  std::future_error: Broken promise\n"},
      {"something else", std::make_exception_ptr(42), "\nMIRVO error: Internal error in Main:  unknown exception\n"},
  };
  for (const Case& c : cases) {
    Output out, err;
    EXPECT_EQ(ReportException(c.thrown, out, err), 1) << c.name;
    EXPECT_EQ(err.text().rfind(c.line, 0), 0u) << c.name << ": " << err.text();
    EXPECT_TRUE(err.text().ends_with("\nExiting: MIRVO ver. 2.4 (Talvenics).\n\n")) << c.name;
  }
}

TEST(FaultsTest, SurrogatesRunWhenThreadsCannotStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#else
  // 64 threads of 8 MB stacks do not fit in 200 MB of address space: the
  // blocks whose thread cannot start run on the main thread, with the same
  // numbers.
  std::string codes;
  for (int i = 0; i < 300; ++i) codes.push_back("ABC"[(i * 7 + i / 5) % 3]);
  const std::string data = WriteTempFile("threads.txt", codes);
  const std::string one = ScratchDir() + "/threads-1.csv";
  const std::string many = ScratchDir() + "/threads-64.csv";
  ASSERT_EQ(Shell("\"$MIRVO\" " + data + " -c 3 -shuffle 200 -threads 1 -csv >" + one), 0);
  ASSERT_EQ(Shell("ulimit -v 200000; \"$MIRVO\" " + data +
                  " -c 3 -shuffle 200 -threads 64 -csv >" + many),
            0);
  EXPECT_EQ(ReadFile(many), ReadFile(one));
#endif
}

TEST(FaultsTest, NoticeUnderMachineOutput) {
  const std::string data = WriteTempFile("notice-json.txt", "ABAB");
  const RunResult json = RunBinary({data, "-json", "-@"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"version\":\"2.4\",\"notice\":\"", 0), 0u) << json.out;
  EXPECT_EQ(json.out.substr(json.out.size() - 3), "\"}\n");
  EXPECT_EQ(json.err, "");
  // CSV has no place for it: standard output stays empty.
  const RunResult csv = RunBinary({data, "-csv", "-@"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, "");
  EXPECT_EQ(csv.err.rfind("\nMIRVO (ver. 2.4): ", 0), 0u) << csv.err;
}

}  // namespace
}  // namespace mirvo::testing
