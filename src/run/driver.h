// Runs one complete analysis from the command line to the exit banner.
#ifndef MIRVO_RUN_DRIVER_H_
#define MIRVO_RUN_DRIVER_H_

#include <exception>
#include <string_view>

#include "base/output.h"

namespace mirvo {

// The whole run of the program: returns the exit status. Progress and the
// report go to `out`, the text of a fatal error to `err` (after `out` has
// been flushed, so what was written before the error comes first). This is
// the one place where a FatalError becomes a message and a status.
int RunMirvo(int argc, const char* const* argv, Output& out, Output& err);

// The same run over a series already in memory: argv[1] names `data` in the
// report and in messages but is not opened.
int RunMirvoOnMemory(int argc, const char* const* argv, std::string_view data, Output& out,
                     Output& err);

// Turns what a run threw into the error message on `err` and status 1: a
// FatalError as it is, a shortage of memory as "malloc out memory in
// Main.", a refused system resource and any other exception with what it
// says. RunMirvo's own error path, open to tests.
int ReportException(std::exception_ptr thrown, Output& out, Output& err);

}  // namespace mirvo

#endif  // MIRVO_RUN_DRIVER_H_
