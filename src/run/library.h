// The program's run as a library call: a series in memory in, the report and
// the error text out as strings, nothing written to the process's standard
// output or error and nothing that ends the process.
#ifndef MIRVO_RUN_LIBRARY_H_
#define MIRVO_RUN_LIBRARY_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <optional>

#include "analysis/pattern_counts.h"
#include "analysis/chain_bootstrap.h"
#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/markov_order.h"
#include "analysis/pattern_list.h"
#include "analysis/surrogates.h"
#include "base/cancel.h"
#include "base/progress.h"
#include "input/token_state.h"
#include "mirvo/options.h"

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
// surrogate. A ProgressMeter set for the calling thread (ScopedProgress)
// is told how far the run has come.
LibraryRun RunOnMemory(const std::vector<std::string>& args, std::string_view data,
                       const std::string& name = "memory", const CancelToken* cancel = nullptr);

// The results of a run as records rather than text: what the report would
// show, for callers that want numbers (the Python module).
struct LibraryRecords {
  int status = 0;
  std::string err;  // the error message (status 1) or the warnings
  int N = 0, K = 0, c = 0, p = 0;
  bool analysed = false;  // false: nothing to do (N <= 1) or only aggregated
  std::vector<FinalStatsRecord> finals;         // the rows shown (-cnz drops some)
  std::vector<ExtendedStatsRecord> extended;    // -x: one per row shown
  std::optional<LempelZivComplexity> lempelZiv;  // -x
  std::optional<PermutationEntropy> permutation;
  std::optional<MarkovOrderSelection> order;
  std::optional<SurrogateTests> surrogates;
  std::optional<BootstrapLimits> bootstrap;
  std::vector<TokenState> tokens;
  // A series of letters: each letter with its count, in order of first
  // appearance.
  std::vector<std::pair<char, int64_t>> letters;
  // Under -na or -missing split: the values missing and the segments.
  std::optional<int64_t> missing, segments;
  // Aggregated mode: the distinct lines with their codes and counts, the
  // number of lines, and H_ks under -Ae.
  struct Line {
    std::string text;
    char code = 0;
    int count = 0;
  };
  std::vector<Line> lines;
  int nLines = 0;
  bool aggregated = false;
  std::optional<double> H_ks;
  // The partial tables kept: per pattern its text and the list's records,
  // with the list's length, wide flag and cell limit (records past it show
  // no expected frequency or deviation).
  struct Partial {
    int C = 0;
    bool wide = false;
    int cellLimit = 0;
    std::vector<std::string> texts;
    std::vector<PatternNode> records;
  };
  std::vector<Partial> partials;
};

// The run of RunOnMemory with its results as records; nothing is written.
LibraryRecords RunToRecords(const std::vector<std::string>& args, std::string_view data,
                            const std::string& name = "memory",
                            const CancelToken* cancel = nullptr);

// The same run of options filled by the caller (options.dataFile names the
// series and is not opened); they are checked as the command line's are.
LibraryRecords RunToRecords(const RunOptions& options, std::string_view data,
                            const CancelToken* cancel = nullptr);

// The final rows of merged pattern counts (PatternCounts::Final) over
// segments of `segmentLengths` codes, as records: N, K, c and `finals` are
// set, and counts that do not fit give status 1 and the reason in `err`.
LibraryRecords RecordsFromCounts(const PatternCounts& counts,
                                 const std::vector<int64_t>& segmentLengths);

// The pattern counts of one series read as the options say (letters,
// tokens, a column, measured values turned into states; not aggregated
// lines or many series), of the lengths 1 .. c, the windows that start
// below `own` codes (all with own < 0), first windows at (at.part,
// at.offset + the window's start): what adds up with the counts of other
// parts. The states are numbered by first appearance, `states` naming
// each (a letter, or the label it stands for).
struct LibraryCounts {
  int status = 0;
  std::string err;  // the error message (status 1) or the warnings
  PatternCounts counts;
  std::vector<std::string> states;
  // The codes of each segment counted (those below `own`), in order.
  std::vector<int64_t> segments;
  int64_t missing = 0;  // values missing and dropped
};
LibraryCounts CountOnMemory(const RunOptions& options, std::string_view data, int c,
                            FirstWindow at, int64_t own = -1);

}  // namespace mirvo

#endif  // MIRVO_RUN_LIBRARY_H_
