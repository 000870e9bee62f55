#include "run/command_line.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "run/fatal.h"

namespace mirvo {

namespace {

constexpr std::string_view kNoticeFirst =
    "symbolic analysis of categorical time series: counts every pattern of";
constexpr std::string_view kNoticeSecond =
    "each length and reports its expected frequency, entropies, trace and chi^2.";

void WriteNotice(std::string_view lead, Output& out) {
  out.Write("\n");
  out.Write(lead);
  out.Write(" (ver. ");
  out.Write(kVersion);
  out.Write("): ");
  out.Write(kNoticeFirst);
  out.Write("\n  ");
  out.Write(kNoticeSecond);
  out.Write("\n\n");
}

bool IsSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Whether `path` can be opened and read as a data file: not a directory,
// and its first byte (if any) can be read.
bool DataFileReadable(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (ok) {
    // A positional read takes nothing from the file; a pipe or terminal
    // cannot be tried that way (ESPIPE) without consuming what it holds.
    char byte;
    ok = ::pread(fd, &byte, 1, 0) >= 0 || errno == ESPIPE;
  }
  ::close(fd);
  return ok;
}

}  // namespace

int ParseOptionValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number so that INT_MIN fits.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 - (text[i] - '0');
    if (value < static_cast<long long>(INT_MIN)) {
      return negative ? INT_MIN : INT_MAX;
    }
  }
  if (negative) return static_cast<int>(value);
  return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

bool WantsMachineOutput(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-c" || arg == "-p") {
      ++i;
    } else if (arg == "-csv" || arg == "-json") {
      return true;
    }
  }
  return false;
}

bool GetCommandLine(int argc, const char* const* argv, RunOptions* options, Output& out) {
  if (argc < 2) {
    WriteErrorMessage("Insufficient arguments: file name required as first argument.", "",
                      true, 1);
  }
  const std::string_view first = argv[1];
  if (first == "-@") {
    WriteNotice("This is MIRVO", out);
    return false;
  }
  if (!DataFileReadable(argv[1])) {
    WriteErrorMessage("Data file not found: ", first, true, 1);
  }
  RunOptions parsed;
  parsed.dataFile = first;
  int c = 0;
  int p = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-@") {
      WriteNotice("MIRVO", out);
      return false;
    } else if (arg == "-cnz") {
      parsed.cnz = true;
    } else if (arg == "-Ar") {
      parsed.Ar = true;
    } else if (arg == "-Ae") {
      parsed.Ae = true;
    } else if (arg == "-Az") {
      parsed.Az = true;
    } else if (arg == "-Ao") {
      parsed.Ao = true;
    } else if (arg == "-csv") {
      parsed.csv = true;
    } else if (arg == "-json") {
      parsed.json = true;
    } else if (arg == "-c" || arg == "-p") {
      if (i + 1 >= argc) {
        WriteErrorMessage("Missing parameter after optional argument: ", arg, true, 1);
      }
      const int value = ParseOptionValue(argv[++i]);
      (arg == "-c" ? c : p) = value;
    } else if (!arg.empty() && arg[0] == '-') {
      WriteErrorMessage("Unrecognized optional argument: ", arg, true, 1);
    } else {
      WriteErrorMessage("Unrecognized argument: ", arg, true, 1);
    }
  }
  if (parsed.csv && parsed.json) {
    WriteErrorMessage("Optional arguments -csv and -json cannot be combined.", "", true, 1);
  }
  if (parsed.Ao && (parsed.csv || parsed.json)) {
    WriteErrorMessage("No statistics to write with -Ao for optional argument: ",
                      parsed.csv ? "-csv" : "-json", true, 1);
  }
  if (p > c && c > 0) {
    WriteErrorMessage("Specified partials p cannot be larger than specified c.", "", false, 1);
  }
  parsed.numcvalues = c;
  parsed.numpartials = p;
  *options = parsed;
  return true;
}

}  // namespace mirvo
