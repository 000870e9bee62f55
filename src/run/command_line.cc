#include "run/command_line.h"

#include <climits>

namespace mirvo {

namespace {

bool IsSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The flags that take no value, and the field each one sets.
struct Flag {
  std::string_view name;
  bool RunOptions::*field;
};
constexpr Flag kFlags[] = {
    {"-cnz", &RunOptions::cnz},   {"-Ar", &RunOptions::Ar},      {"-Ae", &RunOptions::Ae},
    {"-Az", &RunOptions::Az},     {"-Ao", &RunOptions::Ao},      {"-csv", &RunOptions::csv},
    {"-json", &RunOptions::json}, {"-x", &RunOptions::extended},
};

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

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& o = result.options;
  // Once a notice or an error is decided the later arguments only tell
  // whether machine-readable output was asked for.
  bool decided = false;
  if (argc < 2) {
    result.error.emplace("Insufficient arguments: file name required as first argument.", "",
                         true);
    decided = true;
  } else if (std::string_view(argv[1]) == "-@") {
    result.noticeLead = "This is MIRVO";
    decided = true;
  } else {
    result.namesDataFile = true;
    o.dataFile = argv[1];
  }
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-csv" || arg == "-json") result.machineOutput = true;
    if (arg == "-c" || arg == "-p") {
      if (i + 1 >= argc) {
        if (!decided) result.error.emplace("Missing parameter after optional argument: ", arg, true);
        break;
      }
      // The next argument is the value, whatever it looks like.
      const int value = ParseOptionValue(argv[++i]);
      if (!decided) (arg == "-c" ? o.numcvalues : o.numpartials) = value;
      continue;
    }
    if (decided) continue;
    if (arg == "-@") {
      result.noticeLead = "MIRVO";
      decided = true;
      continue;
    }
    bool known = false;
    for (const Flag& flag : kFlags) {
      if (arg == flag.name) {
        o.*flag.field = true;
        known = true;
      }
    }
    if (known) continue;
    result.error.emplace(arg.starts_with('-') ? "Unrecognized optional argument: "
                                              : "Unrecognized argument: ",
                         arg, true);
    decided = true;
  }
  if (decided) return result;
  if (o.csv && o.json) {
    result.error.emplace("Optional arguments -csv and -json cannot be combined.", "", true);
  } else if (o.Ao && (o.csv || o.json)) {
    result.error.emplace("No statistics to write with -Ao for optional argument: ",
                         o.csv ? "-csv" : "-json", true);
  } else if (o.numpartials > o.numcvalues && o.numcvalues > 0) {
    result.error.emplace("Specified partials p cannot be larger than specified c.", "", false);
  }
  return result;
}

Limits SettleLimits(const RunOptions& options, int N) {
  const int half = N / 2;
  Limits limits{options.numcvalues, options.numpartials};
  if (limits.p == 0 || limits.p > half) limits.p = half;
  // A negative c is taken as not given: no list could be analysed with it.
  if (options.cnz || limits.c > half || limits.c <= 0) limits.c = half;
  // Only c lists exist: a default p above a smaller c comes down to c, so
  // that the announced limit is the one the report keeps.
  if (limits.p > limits.c) limits.p = limits.c;
  return limits;
}

}  // namespace mirvo
