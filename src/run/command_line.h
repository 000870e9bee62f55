// Reads the program's arguments, once, into what the run is asked to do:
// the options, the notice, or the first argument error.
#ifndef MIRVO_RUN_COMMAND_LINE_H_
#define MIRVO_RUN_COMMAND_LINE_H_

#include <optional>
#include <string_view>

#include "base/error.h"
#include "mirvo/options.h"
#include "run/option_table.h"

namespace mirvo {

struct CommandLine {
  // "--help" or "-h", or "--version", as the first argument: print that
  // text and end with status 0, before anything else.
  bool help = false;
  bool version = false;
  // False with no arguments and when "-@" comes first: no data file is
  // opened, and the error (or the notice) follows at once.
  bool namesDataFile = false;
  // "-@" was given: print the notice with this lead and end with status 0.
  std::optional<std::string_view> noticeLead;
  // The first bad argument, reported once the data file has been found.
  std::optional<FatalError> error;
  // -csv or -json anywhere after the data file: no banner and no progress.
  bool machineOutput = false;
  // -json anywhere after the data file: a notice is written as JSON.
  bool jsonSeen = false;
  // Valid when there is neither notice nor error.
  RunOptions options;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace mirvo

#endif  // MIRVO_RUN_COMMAND_LINE_H_
