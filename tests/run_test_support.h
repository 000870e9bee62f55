// Runs the built program (or the in-process run) on fixture text and
// collects what it writes.
#ifndef MIRVO_TESTS_RUN_TEST_SUPPORT_H_
#define MIRVO_TESTS_RUN_TEST_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace mirvo::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Runs the mirvo executable with `args` (argv[1] onwards). Standard input is
// /dev/null unless `stdinPath` names a file; standard output goes to
// `stdoutPath` when it is given (the result's `out` is then empty).
RunResult RunBinary(const std::vector<std::string>& args, const std::string& stdinPath = "",
                    const std::string& stdoutPath = "");

// Writes `content` to the scratch file `name` and runs the program on it
// with `options` after the file name.
RunResult RunOnContent(const std::string& content, const std::vector<std::string>& options = {},
                       const std::string& name = "input.txt");

// Standard output from the first "MIRVO: " line on, past the entry notice.
std::string AfterNotice(const std::string& out);

// Runs the whole program in this process.
RunResult RunInProcess(const std::vector<std::string>& args);

// Writes `content` to a file of that name in this test run's scratch
// directory and returns its path.
std::string WriteTempFile(const std::string& name, std::string_view content);

// The scratch directory, created on first use.
const std::string& ScratchDir();

// The whole content of a file ("" if it cannot be read).
std::string ReadFile(const std::string& path);

// Runs `script` with bash, MIRVO set to the program's path; returns bash's
// exit status.
int Shell(const std::string& script);

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix);

// Exact texts the program writes around every run.
inline constexpr std::string_view kExitBanner = "\nExiting: MIRVO ver. 2.4 (Talvenics).\n\n";
inline constexpr std::string_view kUsage =
    "MIRVO usage: mirvo filename [-p numpartials] [-c numcvalues] [-Ar] [-Ae] [-Az] [-Ao]\n";
inline constexpr std::string_view kRule =
    "-------------------------------------------------------------------------";
inline const std::string kRuleLine = std::string(kRule) + "\n";
// What follows the error line: the usage line and the hint that points to
// the help, or a blank line, then the exit banner.
inline constexpr std::string_view kHelpHint = "MIRVO hint: see mirvo --help for every option.\n";
inline const std::string kUsageAndBanner =
    std::string(kUsage) + std::string(kHelpHint) + std::string(kExitBanner);
// The hint after a letters file too long for the default limit.
inline constexpr std::string_view kMaxHint =
    "MIRVO hint: -max N lets a letters file hold up to N codes (at most 1000000000); the other "
    "readers take any length.\n";
inline const std::string kBlankAndBanner = "\n\nExiting: MIRVO ver. 2.4 (Talvenics).\n\n";

}  // namespace mirvo::testing

#endif  // MIRVO_TESTS_RUN_TEST_SUPPORT_H_
