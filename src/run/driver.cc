#include "run/driver.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/line_entropy.h"
#include "analysis/series_analysis.h"
#include "input/aggregated_data.h"
#include "input/data_file.h"
#include "input/simple_data.h"
#include "mirvo/version.h"
#include "report/aggregation_report.h"
#include "report/report_writer.h"
#include "run/command_line.h"
#include "run/error_message.h"

namespace mirvo {

namespace {

constexpr std::string_view kEntryNotice =
    "  Counts the patterns of a categorical time series and reports their entropies and "
    "statistics.\n\n";

constexpr std::string_view kNoticeFirst =
    "symbolic analysis of categorical time series: counts every pattern of";
constexpr std::string_view kNoticeSecond =
    "each length and reports its expected frequency, entropies, trace and chi^2.";

void WriteEntryBanner(Output& out) {
  out.Write("\nEntering: MIRVO ver. ");
  out.Write(kVersion);
  out.Write(" (Talvenics)...\n\n");
  out.Write(kEntryNotice);
}

void WriteNotice(std::string_view lead, Output& out) {
  out.Write("\n");
  out.Write(lead);
  out.Write(" (ver. ");
  out.Write(kVersion);
  out.Write("): ");
  out.Write(kNoticeFirst);
  out.Write("\n  ");
  out.Write(kNoticeSecond);
  out.Write("\n\n");
}

// The progress lines of the analysis stages: each line's text, then one dot
// for every i in [first, c + lastFromC] with i % 100 == 0, then ".\n".
struct ProgressLine {
  std::string_view text;
  int first;
  int lastFromC;
};
constexpr ProgressLine kProgressLines[] = {
    {"MIRVO: Initializing...", 0, -1}, {"MIRVO: Counting patterns..", 1, 0},
    {"MIRVO: Sorting.", 0, -1},        {"MIRVO: Calculating...", 1, -1},
    {"MIRVO: Doing final stats...", 1, 0},
};

// They depend on c alone, so they are all written before the per-length
// work, which computes and prints one length at a time.
void WriteProgress(int c, Output& out) {
  for (const ProgressLine& line : kProgressLines) {
    out.Write(line.text);
    for (int i = line.first; i <= c + line.lastFromC; ++i) {
      if (i % 100 == 0) out.Char('.');
    }
    out.Write(".\n");
  }
  out.Write("MIRVO: Printing results....\n\n");
}

void WriteModeLines(const RunOptions& options, Output& out) {
  if (options.Ao) {
    out.Write("MIRVO: Aggregate data ONLY option detected...\n\n");
  } else if (!options.Ar && !options.Ae) {
    // Ragged is what the reader does without -Ae anyway.
    out.Write("MIRVO: Aggregate option detected without -Ar or -Ae...\n");
    out.Write("MIRVO: ... defaulting to aggregate data RAGGED option...\n\n");
  } else if (options.Ar) {
    out.Write("MIRVO: Aggregate data RAGGED option detected...\n\n");
  } else {
    out.Write("MIRVO: Aggregate data EVEN option detected...\n\n");
  }
  if (options.Az) {
    out.Write("MIRVO: Aggregate single occurence lines to 'z' option detected...\n\n");
  }
}

// Reads and codes the lines and prints the aggregation table. Returns the
// line entropy under -Ae.
std::optional<LineEntropy> RunAggregatedBranch(const RunOptions& options, DataFile& file,
                                               AggregatedData* data, CodeSequence* seq,
                                               Output& out) {
  WriteModeLines(options, out);
  out.Write("AGGR-MIRVO: Collecting and aggregating lines from file...\n");
  GetAggregatedData(file, options, data, seq);
  if (options.Az) {
    out.Printf(
        "AGGR-MIRVO: The number of lines is %d and number of aggregated codes including 'z' "
        "is %d.\n",
        data->nLines, seq->K);
  } else {
    out.Printf("AGGR-MIRVO: The number of lines is %d and number of aggregated codes is %d.\n",
               data->nLines, seq->K);
  }
  std::optional<LineEntropy> entropy;
  if (options.Ae) entropy = CalcLineEntropy(data->lines.nodes(), data->nLines);
  WriteAggregatedCodes(data->lines.nodes(), data->nLines, entropy ? &*entropy : nullptr, out);
  return entropy;
}

int Run(int argc, const char* const* argv, Output& out) {
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  // Under -csv and -json standard output carries the table or document only.
  if (!commandLine.machineOutput) WriteEntryBanner(out);
  if (!commandLine.namesDataFile) {
    if (commandLine.error) throw *commandLine.error;
    WriteNotice(*commandLine.noticeLead, out);
    return 0;
  }
  const RunOptions& options = commandLine.options;
  DataFile file;
  if (!file.Open(options.dataFile)) ThrowFatal("Data file not found: ", options.dataFile, true);
  if (commandLine.error) throw *commandLine.error;
  if (commandLine.noticeLead) {
    WriteNotice(*commandLine.noticeLead, out);
    return 0;
  }

  const bool machine = options.csv || options.json;
  Output discarded = Output::Discarding();
  Output& progress = machine ? discarded : out;
  CodeSequence seq;
  AggregatedData aggregated;
  std::optional<LineEntropy> entropy;
  if (options.aggregated()) {
    entropy = RunAggregatedBranch(options, file, &aggregated, &seq, progress);
    if (options.Ao) {
      progress.Write("AGGR-MIRVO: Skipping call to simple MIRVO routine...\n");
      progress.Write(ExitBanner());
      return 0;
    }
    if (options.Az) {
      progress.Write(
          "AGGR-MIRVO: Events in aggregated category 'z' are treated as one system state.\n");
    }
    progress.Write("AGGR-MIRVO: Calling simple MIRVO routine...\n\n");
  } else {
    progress.Write("MIRVO: Reading data from file....\n");
    GetSimpleData(file, &seq);
  }
  const int N = seq.N();
  const Limits limits = SettleLimits(options, N);

  TextReport text(out);
  CsvReport csv(out);
  std::optional<JsonReport> json;
  ReportWriter* report = &text;
  if (options.csv) report = &csv;
  if (options.json) {
    RunInfo info;
    info.dataFile = options.dataFile;
    info.N = N;
    info.K = seq.K;
    info.c = limits.c;
    info.p = limits.p;
    info.options = options;
    info.aggregated = options.aggregated();
    info.lines = aggregated.lines.nodes();
    info.nLines = aggregated.nLines;
    info.entropy = entropy;
    report = &json.emplace(out, info);
  }

  progress.Printf("MIRVO: The list length is %d, and the number of distinct values is %d.\n", N,
                  seq.K);
  const std::string_view codes = seq.View();
  // Under -x: the extended rows, filled by the analysis, and the complexity
  // of the whole series.
  std::optional<ExtendedStats> extended;
  if (options.extended) extended.emplace().lempelZiv = CalcLempelZiv(codes, seq.K);
  if (N <= 1) {
    progress.Printf("MIRVO: With list length = %d, nothing to do...\n", N);
    report->NothingToDo(extended ? &*extended : nullptr);
    progress.Write(ExitBanner());
    return 0;
  }
  progress.Printf(
      "MIRVO: Patterns will be analyzed up to c = %d and partial statistics will be printed "
      "up until c = %d.\n",
      limits.c, limits.p);
  if (options.cnz) {
    progress.Write("MIRVO: Only non-zero trace lines will be printed in final statistics.\n");
  }
  WriteProgress(limits.c, progress);
  // Let a watching user see the progress before the long part of the run.
  progress.Flush();
  const std::vector<FinalStatsRecord> finals = AnalyseSeries(
      codes, seq.K, limits.c,
      [&](const PatternList& list, const FinalStatsRecord&) {
        if (list.length <= limits.p) report->Partial(list, codes);
      },
      extended ? &extended->rows : nullptr);
  report->Final(finals, options.cnz, extended ? &*extended : nullptr);
  progress.Write(ExitBanner());
  return 0;
}

int ReportFatal(const FatalError& error, Output& out, Output& err) {
  // What was written before the error stays written and comes first. If
  // that write fails too, the write error is what gets reported.
  const bool written = out.TryFlush();
  if (written || error.message() == kWriteErrorMessage) {
    WriteErrorMessage(error, err);
  } else {
    WriteErrorMessage(FatalError(kWriteErrorMessage, std::strerror(out.lastError())), err);
  }
  err.TryFlush();
  return 1;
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
    return ReportFatal(FatalError("malloc out memory in Main.", ""), out, err);
  }
}

}  // namespace mirvo
