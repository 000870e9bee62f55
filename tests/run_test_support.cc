/*
 * Runs the program under test and hands back its exit status and text, either from a child process
 * whose streams are files or from a call to RunMirvo in this process. The first helper that needs
 * a path creates one scratch directory, which the whole test program then shares for fixtures and
 * captured output. RunOnContent writes a fixture there and passes its path to RunBinary, which
 * waits for the child to end before it reads the captured files.
 */
#include "run_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/output.h"
#include "run/driver.h"

extern char** environ;

namespace mirvo::testing {

namespace {

// Removes the scratch directory when the test program ends.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/mirvo-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~ScratchDirectory() {
    // The overload taking an error code reports failure without throwing a filesystem error; one
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& ScratchDir() {
  static const ScratchDirectory dir;
  return dir.path;
}

std::string WriteTempFile(const std::string& name, std::string_view content) {
  const std::string path = ScratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Shell(const std::string& script) {
  // The script is pasted between single quotes, so it must not hold a single quote itself.
  const std::string command = "MIRVO='" MIRVO_BINARY "' bash -c '" + script + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult RunBinary(const std::vector<std::string>& args, const std::string& stdinPath,
                    const std::string& stdoutPath) {
  // Numbers the runs, so that a later run does not overwrite the files of an earlier one:
  // run1.err, then run2.err.
  static int serial = 0;
  const std::string base = ScratchDir() + "/run" + std::to_string(++serial);
  const std::string outPath = stdoutPath.empty() ? base + ".out" : stdoutPath;
  const std::string errPath = base + ".err";
  std::vector<std::string> argvStore;
  argvStore.push_back(MIRVO_BINARY);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  // These pointers lead into the strings of argvStore, so they are taken only once it is complete;
  // growing it afterwards could move the strings.
  std::vector<char*> argv;
  for (std::string& s : argvStore) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files rather than pipes take the output, so the child cannot block on a full pipe while this
  // process waits for it.
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argvStore[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  // A child killed by signal 9 gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdoutPath.empty()) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

RunResult RunOnContent(const std::string& content, const std::vector<std::string>& options,
                       const std::string& name) {
  std::vector<std::string> args{WriteTempFile(name, content)};
  args.insert(args.end(), options.begin(), options.end());
  return RunBinary(args);
}

std::string AfterNotice(const std::string& out) {
  const size_t at = out.find("MIRVO: ");
  return at == std::string::npos ? out : out.substr(at);
}

RunResult RunInProcess(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"mirvo"};
  for (const std::string& s : args) argv.push_back(s.c_str());
  Output out;
  Output err;
  RunResult result;
  result.status = RunMirvo(static_cast<int>(argv.size()), argv.data(), out, err);
  result.out = out.text();
  result.err = err.text();
  return result;
}

std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A line shorter than the prefix compares unequal, so it needs no length check.
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace mirvo::testing
