// Reads the program's arguments into RunOptions and answers the notice
// option.
#ifndef MIRVO_RUN_COMMAND_LINE_H_
#define MIRVO_RUN_COMMAND_LINE_H_

#include <string_view>

#include "mirvo/records.h"
#include "report/output.h"

namespace mirvo {

// Fills `options` from argv. Returns false when "-@" was answered, so the run
// ends with status 0. Every bad argument is fatal.
bool GetCommandLine(int argc, const char* const* argv, RunOptions* options, Output& out);

// Whether the arguments ask for -csv or -json, read as GetCommandLine reads
// them (the value after -c or -p is a value). Known before the banner is due.
bool WantsMachineOutput(int argc, const char* const* argv);

// The conversion of a "-c" or "-p" value: as by atoi, except that a value
// outside the int range saturates at its nearest end instead of wrapping.
int ParseOptionValue(std::string_view text);

}  // namespace mirvo

#endif  // MIRVO_RUN_COMMAND_LINE_H_
