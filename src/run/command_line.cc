#include "run/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/printable.h"
#include "run/option_rules.h"

namespace mirvo {

namespace {

// Edits (insertions, deletions, substitutions) from `a` to `b`, letters
// compared without case (Levenshtein 1966).
size_t Edits(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = ToLower(a[i - 1]) == ToLower(b[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known option nearest to an unknown argument ("--tokens", "-C",
// "tokens", "-shufle"), as a hint; empty when none is near.
std::string NearestOption(std::string_view arg) {
  if (arg.size() > 64) return "";
  std::string_view bare = arg;
  while (bare.starts_with('-')) bare.remove_prefix(1);
  std::string_view best;
  size_t bestEdits = SIZE_MAX;
  const auto consider = [&](std::string_view name) {
    std::string_view plain = name;
    while (plain.starts_with('-')) plain.remove_prefix(1);
    const size_t edits = Edits(bare, plain);
    if (edits < bestEdits) {
      best = name;
      bestEdits = edits;
    }
  };
  for (const OptionEntry& entry : Options()) consider(entry.name);
  for (const std::string_view name : {"--help", "--version"}) consider(name);
  // Near: a case or a dash apart, or a slip or two in a longer name; a
  // name of one letter only a case or a dash apart (anything is one edit
  // from a one-letter option), and nothing near no name at all.
  if (bare.empty()) return "";
  const size_t slips = bare.size() >= 5 ? 2 : bare.size() >= 2 ? 1 : 0;
  if (best.empty() || bestEdits > slips || best == arg) return "";
  return "did you mean " + std::string(best) + "?";
}

}  // namespace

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
    const OptionEntry* entry = FindOption(arg);
    if (entry != nullptr && entry->takesValue()) {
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
      if (!SetOption(*entry, text, &o)) {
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
    if (entry != nullptr) {
      SetOption(*entry, "", &o);
      continue;
    }
    result.error.emplace(arg.starts_with('-') ? "Unrecognized optional argument: "
                                              : "Unrecognized argument: ",
                         Printable(arg), true);
    result.error->WithHint(NearestOption(arg));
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
