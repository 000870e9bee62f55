#include "run/command_line.h"

#include <string>

#include "base/printable.h"
#include "run/option_rules.h"

namespace mirvo {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& o = result.options;
  if (argc >= 2) {
    const std::string_view first = argv[1];
    result.help = first == "--help" || first == "-h";
    result.version = first == "--version";
    if (result.help || result.version) return result;
  }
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
    if (arg == "-json") result.jsonSeen = true;
    const OptionSpec* spec = FindOption(arg);
    if (spec != nullptr && spec->takesValue()) {
      if (i + 1 >= argc) {
        if (!decided) {
          result.error.emplace("Missing parameter after optional argument: ", arg, true);
          decided = true;
        }
        break;
      }
      // The next argument is the value, whatever it looks like.
      const std::string_view text = argv[++i];
      if (decided) continue;
      if (!SetOption(*spec, text, &o)) {
        result.error.emplace("Invalid value for optional argument " + std::string(arg) + ": ",
                             Printable(text), true);
        decided = true;
      }
      continue;
    }
    if (decided) continue;
    if (arg == "-@") {
      result.noticeLead = "MIRVO";
      decided = true;
      continue;
    }
    if (spec != nullptr) {
      SetOption(*spec, "", &o);
      continue;
    }
    result.error.emplace(arg.starts_with('-') ? "Unrecognized optional argument: "
                                              : "Unrecognized argument: ",
                         Printable(arg), true);
    decided = true;
  }
  if (decided) return result;
  if (const std::optional<OptionProblem> problem = ValidateOptions(o)) {
    std::string detail;
    const std::string message = problem->Message(Spelling::kCommandLine, o, &detail);
    result.error.emplace(message, detail, problem->usage());
  }
  return result;
}

}  // namespace mirvo
