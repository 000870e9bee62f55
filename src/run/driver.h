// Runs one complete analysis from the command line to the exit banner.
#ifndef MIRVO_RUN_DRIVER_H_
#define MIRVO_RUN_DRIVER_H_

#include "mirvo/records.h"
#include "report/output.h"
#include "report/report_writer.h"

namespace mirvo {

// The whole run of the program: returns the exit status. Progress and the
// report go to `out`, the text of a fatal error to `err` (after `out` has
// been flushed, so what was written before the error comes first).
int RunMirvo(int argc, const char* const* argv, Output& out, Output& err);

// The limits c and p as the run settles them from the options and N.
struct Limits {
  int c = 0;
  int p = 0;
};
Limits SettleLimits(const RunOptions& options, int N);

// The analysis of a sequence of N >= 2 codes up to length c: the progress
// lines go to `progress`, the partial tables of C = 1 .. p and the final rows
// to `report`.
void RunAnalysis(const CodeSequence& seq, Limits limits, bool cnz, Output& progress,
                 ReportWriter& report);

}  // namespace mirvo

#endif  // MIRVO_RUN_DRIVER_H_
