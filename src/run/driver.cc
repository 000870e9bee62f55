#include "run/driver.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/pattern_stats.h"
#include "analysis/pattern_table.h"
#include "input/aggregated_data.h"
#include "input/aggregated_report.h"
#include "input/simple_data.h"
#include "report/stats_report.h"
#include "run/command_line.h"
#include "run/fatal.h"

namespace mirvo {

namespace {

constexpr std::string_view kEntryNotice =
    "  Counts the patterns of a categorical time series and reports their entropies and "
    "statistics.\n\n";

void WriteEntryBanner(Output& out) {
  out.Write("\nEntering: MIRVO ver. ");
  out.Write(kVersion);
  out.Write(" (Talvenics)...\n\n");
  out.Write(kEntryNotice);
}

void WriteExitBanner(Output& out) { out.Write(ExitBanner()); }

// One dot per hundred items: for every i in [first, last] with i % 100 == 0.
void WriteDots(int first, int last, Output& out) {
  for (int i = first; i <= last; ++i) {
    if (i % 100 == 0) out.Char('.');
  }
}

// The progress lines of the analysis stages. They depend on c alone, so they
// are written before the per-length work below, which computes and prints
// one length at a time and so keeps a single pattern list alive.
void WriteProgress(int c, Output& out) {
  out.Write("MIRVO: Initializing...");
  WriteDots(0, c - 1, out);
  out.Write(".\n");
  out.Write("MIRVO: Counting patterns..");
  WriteDots(1, c, out);
  out.Write(".\n");
  out.Write("MIRVO: Sorting.");
  WriteDots(0, c - 1, out);
  out.Write(".\n");
  out.Write("MIRVO: Calculating...");
  WriteDots(1, c - 1, out);
  out.Write(".\n");
  out.Write("MIRVO: Doing final stats...");
  WriteDots(1, c, out);
  out.Write(".\n");
  out.Write("MIRVO: Printing results....\n\n");
}

void RunAggregatedBranch(RunOptions* options, AggregatedData* data, CodeSequence* seq,
                         Output& out) {
  if (options->Ao) {
    out.Write("MIRVO: Aggregate data ONLY option detected...\n\n");
  } else if (!options->Ar && !options->Ae) {
    out.Write("MIRVO: Aggregate option detected without -Ar or -Ae...\n");
    out.Write("MIRVO: ... defaulting to aggregate data RAGGED option...\n\n");
    options->Ar = true;
  } else if (options->Ar) {
    out.Write("MIRVO: Aggregate data RAGGED option detected...\n\n");
  } else {
    out.Write("MIRVO: Aggregate data EVEN option detected...\n\n");
  }
  if (options->Az) {
    out.Write("MIRVO: Aggregate single occurence lines to 'z' option detected...\n\n");
  }
  out.Write("AGGR-MIRVO: Collecting and aggregating lines from file...\n");
  GetAggregatedData(data, options->dataFile, options->Az, options->Ae, seq);
  if (options->Az) {
    out.Printf(
        "AGGR-MIRVO: The number of lines is %d and number of aggregated codes including 'z' "
        "is %d.\n",
        data->nLines, seq->K);
  } else {
    out.Printf("AGGR-MIRVO: The number of lines is %d and number of aggregated codes is %d.\n",
               data->nLines, seq->K);
  }
  WriteAggregatedCodes(data->lines, data->nLines, seq->K, options->Ae, options->Az, out);
}

int Run(int argc, const char* const* argv, Output& out) {
  // Under -csv and -json standard output carries the table or document only.
  if (!WantsMachineOutput(argc, argv)) WriteEntryBanner(out);
  RunOptions options;
  if (!GetCommandLine(argc, argv, &options, out)) return 0;
  const bool machine = options.csv || options.json;
  Output discarded = Output::Discarding();
  Output& progress = machine ? discarded : out;
  CodeSequence seq;
  AggregatedData aggregated;
  const bool isAggregated = options.Ar || options.Ae || options.Az || options.Ao;
  if (isAggregated) {
    RunAggregatedBranch(&options, &aggregated, &seq, progress);
    if (options.Ao) {
      progress.Write("AGGR-MIRVO: Skipping call to simple MIRVO routine...\n");
      WriteExitBanner(progress);
      return 0;
    }
    if (options.Az) {
      progress.Write(
          "AGGR-MIRVO: Events in aggregated category 'z' are treated as one system state.\n");
    }
    progress.Write("AGGR-MIRVO: Calling simple MIRVO routine...\n\n");
  } else {
    progress.Write("MIRVO: Reading data from file....\n");
    GetSimpleData(&seq, options.dataFile);
  }
  const Limits limits = SettleLimits(options, seq.N);

  TextReport text(out);
  CsvReport csv(out);
  std::optional<JsonReport> json;
  ReportWriter* report = &text;
  if (options.csv) report = &csv;
  if (options.json) {
    RunInfo info;
    info.dataFile = options.dataFile;
    info.N = seq.N;
    info.K = seq.K;
    info.c = limits.c;
    info.p = limits.p;
    info.options = options;
    if (isAggregated) {
      info.lines = &aggregated.lines;
      info.nLines = aggregated.nLines;
      if (options.Ae) {
        info.H_ks = KolmogorovSinaiEntropy(aggregated.lines, aggregated.nLines, &info.variables);
      }
    }
    report = &json.emplace(out, info);
  }

  progress.Printf("MIRVO: The list length is %d, and the number of distinct values is %d.\n",
                  seq.N, seq.K);
  if (seq.N <= 1) {
    progress.Printf("MIRVO: With list length = %d, nothing to do...\n", seq.N);
    report->NothingToDo();
    WriteExitBanner(progress);
    return 0;
  }
  progress.Printf(
      "MIRVO: Patterns will be analyzed up to c = %d and partial statistics will be printed "
      "up until c = %d.\n",
      limits.c, limits.p);
  if (options.cnz) {
    progress.Write("MIRVO: Only non-zero trace lines will be printed in final statistics.\n");
  }
  RunAnalysis(seq, limits, options.cnz, progress, *report);
  WriteExitBanner(progress);
  return 0;
}

}  // namespace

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

void RunAnalysis(const CodeSequence& seq, Limits limits, bool cnz, Output& progress,
                 ReportWriter& report) {
  const std::string_view codes = seq.View();
  std::vector<FinalStatsRecord> finals(static_cast<size_t>(limits.c));
  PatternList list;
  list.records.reserve(static_cast<size_t>(seq.N));
  ProbTable probTable{};
  WriteProgress(limits.c, progress);
  // Let a watching user see the progress before the long part of the run.
  progress.Flush();
  try {
    PatternCounter counter(codes);
    for (int C = 1; C <= limits.c; ++C) {
      CountPatterns(counter, &list);
      MarkRecurrences(counter, &list);
      SortList(&list);
      CalcInitStats(&list, codes, seq.N, seq.K, &probTable);
      CalcFinalStats(list, seq.N, &finals[static_cast<size_t>(C - 1)]);
      if (C <= limits.p) report.Partial(list, codes);
    }
  } catch (const std::bad_alloc&) {
    WriteErrorMessage("malloc out memory in CountPatterns.", "", false, 1);
  }
  report.Final(finals, cnz);
}

namespace {

int ReportFatal(const FatalError& error, Output& out, Output& err) {
  // What was written before the error stays written and comes first. If
  // that write fails too, the write error is what gets reported.
  const bool written = out.TryFlush();
  const FatalError reported =
      written || error.message() == kWriteErrorMessage
          ? error
          : FatalError(kWriteErrorMessage, std::strerror(out.lastError()), false, 1);
  err.Write(FormatErrorMessage(reported));
  err.TryFlush();
  return reported.status();
}

}  // namespace

int RunMirvo(int argc, const char* const* argv, Output& out, Output& err) {
  try {
    const int status = Run(argc, argv, out);
    out.Flush();
    return status;
  } catch (const FatalError& error) {
    return ReportFatal(error, out, err);
  } catch (const std::bad_alloc&) {
    // The stages name their own shortage; anything else is the driver's.
    return ReportFatal(FatalError("malloc out memory in Main.", "", false, 1), out, err);
  }
}

}  // namespace mirvo
