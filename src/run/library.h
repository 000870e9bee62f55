// The program's run as a library call: a series in memory in, the report and
// the error text out as strings, nothing written to the process's standard
// output or error and nothing that ends the process.
#ifndef MIRVO_RUN_LIBRARY_H_
#define MIRVO_RUN_LIBRARY_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"

namespace mirvo {

struct LibraryRun {
  int status = 0;   // the program's exit status: 0, or 1 after an error
  std::string out;  // what the program would write to standard output
  std::string err;  // ... and to standard error
};

// Runs "mirvo NAME ARGS..." with `data` as the content of the data file:
// `args` are the option words after the file name, `name` only labels the
// series (the JSON document's "file") and is never opened. It should not
// begin with '-', which the command line reads as standard input or an
// option of its own.
//
// With `cancel`, the run stops with status 1 and "Interrupted." once the
// token is cancelled (from another thread), at its next length or
// surrogate.
LibraryRun RunOnMemory(const std::vector<std::string>& args, std::string_view data,
                       const std::string& name = "memory", const CancelToken* cancel = nullptr);

}  // namespace mirvo

#endif  // MIRVO_RUN_LIBRARY_H_
