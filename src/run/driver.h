// Runs one complete analysis from the command line to the exit banner.
#ifndef MIRVO_RUN_DRIVER_H_
#define MIRVO_RUN_DRIVER_H_

#include <exception>
#include <string_view>

#include <functional>

#include "base/output.h"
#include "input/series_source.h"
#include "mirvo/options.h"
#include "report/report_writer.h"

namespace mirvo {

// The whole run of the program: returns the exit status. Progress and the
// report go to `out`, the text of a fatal error to `err` (after `out` has
// been flushed, so what was written before the error comes first). This is
// the one place where a FatalError becomes a message and a status.
int RunMirvo(int argc, const char* const* argv, Output& out, Output& err);

// Makes the writer that receives the results in place of the text, CSV or
// JSON report (which then write nothing, nor does the progress).
using ReportFactory = std::function<ReportWriter*(const RunInfo&)>;

// The same run over a series already in memory: argv[1] names `data` in the
// report and in messages but is not opened. With `factory` the results go
// to the writer it makes.
int RunMirvoOnMemory(int argc, const char* const* argv, std::string_view data, Output& out,
                     Output& err, const ReportFactory* factory = nullptr);

// The same run of options filled by a caller (the module) rather than a
// command line: they are checked as the command line's are (a problem is
// reported as the program spells it; a caller that spells options its own
// way checks them first with ValidateOptions).
int RunOptionsOnMemory(const RunOptions& options, std::string_view data, Output& out,
                       Output& err, const ReportFactory* factory = nullptr);

// Turns what a run threw into the error message on `err` and status 1: a
// FatalError as it is, a shortage of memory as "malloc out memory in
// Main.", a refused system resource and any other exception with what it
// says. RunMirvo's own error path, open to tests.
// Reads one series of `data` as RunOptionsOnMemory reads it before the
// analysis (its options checked alike) into `in`; an error's message goes
// to `err` and the status is 1.
int ReadOptionsOnMemory(const RunOptions& options, std::string_view data, Output& err,
                        SeriesInput* in);

int ReportException(std::exception_ptr thrown, Output& out, Output& err);

}  // namespace mirvo

#endif  // MIRVO_RUN_DRIVER_H_
