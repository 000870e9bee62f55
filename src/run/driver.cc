#include "run/driver.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <optional>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/line_entropy.h"
#include "analysis/markov_order.h"
#include "analysis/series_analysis.h"
#include "analysis/surrogates.h"
#include "base/cancel.h"
#include "base/printable.h"
#include "input/aggregated_data.h"
#include "input/data_file.h"
#include "input/measured_values.h"
#include "input/simple_data.h"
#include "input/table_data.h"
#include "input/token_data.h"
#include "mirvo/limits.h"
#include "mirvo/version.h"
#include "report/aggregation_report.h"
#include "report/report_writer.h"
#include "report/stats_report.h"
#include "report/token_report.h"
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

// The notice as a JSON document, for a standard output that carries JSON.
void WriteJsonNotice(Output& out) {
  out.Write("{\"version\":\"");
  out.Write(kVersion);
  out.Write("\",\"notice\":\"");
  out.Write(kNoticeFirst);
  out.Char(' ');
  out.Write(kNoticeSecond);
  out.Write("\"}\n");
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

// Opens the data file, or takes standard input for "-", or reads `memory`
// when the series is already there. A file that cannot be used is "not
// found"; where the reason is other than a missing file, the detail says it.
void OpenDataFile(const std::string& name, const std::string_view* memory, DataFile* file) {
  if (memory) {
    file->UseMemory(*memory, name);
    return;
  }
  const bool opened = name == "-" ? file->Adopt(::dup(STDIN_FILENO), name) : file->Open(name);
  if (opened) return;
  std::string detail = Printable(name);
  if (file->error() != ENOENT) detail += std::string(" (") + std::strerror(file->error()) + ")";
  ThrowFatal("Data file not found: ", detail, true);
}

// The line on standard error after a letters run that skipped bytes.
std::string IgnoredBytesWarning(const IgnoredBytes& ignored) {
  if (ignored.looksNumeric) {
    return "MIRVO warning: the data look like measured values, not letters; turn them into "
           "states with -ordinal M or -bins N (or -tokens if each number is a label).\n";
  }
  return "MIRVO warning: " + std::to_string(ignored.count) +
         (ignored.count == 1 ? " byte that is" : " bytes that are") +
         " neither a letter nor white space ignored, the first '" +
         Printable(std::string_view(&ignored.first, 1)) + "' on line " +
         std::to_string(ignored.firstLine) +
         "; for states written as words or numbers use -tokens.\n";
}

// The column of -column, as the command line gave it: all digits a number
// (from 1 to its limit), anything else a header name.
ColumnChoice ColumnOf(const RunOptions& options) {
  ColumnChoice choice;
  if (options.column.find_first_not_of("0123456789") == std::string::npos) {
    choice.number = std::stoi(options.column);
  } else {
    choice.name = options.column;
  }
  choice.header = options.header;
  choice.separator = options.separator;
  choice.skipMissing = options.skipMissing;
  return choice;
}

// -ordinal and -bins: reads the values (tokens, or a column) and turns
// them into states; says what it did on `progress`.
SymbolizationReport ReadMeasuredValues(const RunOptions& options, DataFile& file,
                                       CodeSequence* seq, std::vector<TokenState>* tokens,
                                       Output& progress) {
  progress.Write("MIRVO: Reading measured values from file....\n");
  Symbolization how;
  how.ordinal = options.ordinal;
  how.delay = std::max(options.delay, 1);
  how.bins = options.bins;
  how.widthBins = options.widthBins;
  const int64_t span = how.ordinal > 0 ? int64_t{how.ordinal - 1} * how.delay : 0;
  ValueCollector collector(MaxListLength(options) + span, !file.regular(), options.skipMissing);
  const auto add = [&](std::string_view text, int64_t line) { return collector.Add(text, line); };
  int64_t dropped = 0;
  if (!options.column.empty()) {
    ColumnRead read;
    ForEachColumnField(file, ColumnOf(options), &read, add);
    dropped += read.dropped;
  } else {
    ForEachToken(file, add);
  }
  const std::vector<double> values = collector.Take();
  SymbolizationReport report;
  SymbolizeValues(values, how, MaxListLength(options), seq, tokens, &report);
  progress.Printf("MIRVO: %zu values", values.size());
  dropped += collector.dropped();
  if (dropped > 0) {
    progress.Printf(" (%lld missing or not finite, skipped)", static_cast<long long>(dropped));
  }
  if (how.ordinal > 0) {
    progress.Printf(
        "; ordinal patterns of %d values %d apart: %lld of the %lld possible occur, %lld never "
        "(forbidden).\n",
        how.ordinal, how.delay, static_cast<long long>(report.occurring),
        static_cast<long long>(report.possible),
        static_cast<long long>(report.possible - report.occurring));
  } else {
    progress.Printf(" in %d %s bins.\n", how.bins, how.widthBins ? "equal-width" : "quantile");
  }
  return report;
}

// "-@": as text on standard output; under -json as a JSON document there;
// under -csv, which has no place for it, as text on standard error.
void AnswerNotice(const CommandLine& commandLine, Output& out, Output& err) {
  if (commandLine.jsonSeen) {
    WriteJsonNotice(out);
  } else {
    WriteNotice(*commandLine.noticeLead, commandLine.machineOutput ? err : out);
  }
}

int Run(int argc, const char* const* argv, const std::string_view* memory, Output& out,
        Output& err, std::string* warning, const ReportFactory* factory) {
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.help || commandLine.version) {
    if (commandLine.help) {
      out.Write(HelpText());
    } else {
      out.Write("mirvo ");
      out.Write(kVersion);
      out.Char('\n');
    }
    return 0;
  }
  // Under -csv and -json standard output carries the table or document only.
  if (!commandLine.machineOutput) WriteEntryBanner(out);
  if (!commandLine.namesDataFile) {
    if (commandLine.error) throw *commandLine.error;
    AnswerNotice(commandLine, out, err);
    return 0;
  }
  const RunOptions& options = commandLine.options;
  DataFile file;
  OpenDataFile(options.dataFile, memory, &file);
  if (commandLine.error) throw *commandLine.error;
  if (commandLine.noticeLead) {
    AnswerNotice(commandLine, out, err);
    return 0;
  }

  const bool machine = options.csv || options.json || factory != nullptr;
  Output discarded = Output::Discarding();
  Output& progress = machine ? discarded : out;
  CodeSequence seq;
  AggregatedData aggregated;
  std::vector<TokenState> tokens;
  std::optional<LineEntropy> entropy;
  SymbolizationReport symbolized;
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
  } else if (options.measured()) {
    symbolized = ReadMeasuredValues(options, file, &seq, &tokens, progress);
    WriteTokenTable(tokens, seq.N(), progress);
  } else if (!options.column.empty()) {
    const ColumnChoice choice = ColumnOf(options);
    ColumnRead read;
    progress.Write("MIRVO: Reading a column of a table from file....\n");
    GetColumnData(file, choice, MaxListLength(options), &seq, &tokens, &read);
    progress.Printf("MIRVO: Column %s of a %s-separated table", Printable(read.column).c_str(),
                    read.separator == '\t' ? "tab" : read.separator == ';' ? "semicolon" : "comma");
    if (read.dropped > 0) {
      progress.Printf(", %lld empty field%s skipped", static_cast<long long>(read.dropped),
                      read.dropped == 1 ? "" : "s");
    }
    progress.Write(".\n");
    WriteTokenTable(tokens, seq.N(), progress);
  } else if (options.tokens) {
    progress.Write("MIRVO: Reading tokens from file....\n");
    GetTokenData(file, MaxListLength(options), &seq, &tokens);
    WriteTokenTable(tokens, seq.N(), progress);
  } else {
    progress.Write("MIRVO: Reading data from file....\n");
    IgnoredBytes ignored;
    GetSimpleData(file, MaxListLength(options), &seq, &ignored);
    if (ignored.count > 0) *warning = IgnoredBytesWarning(ignored);
  }
  if (seq.manyStates && !options.measured()) {
    // Labels past the letters are fine (words, k-mers, pages), numbers
    // that each became a state are usually measured values.
    std::string names;
    for (size_t i = 0; i < tokens.size() && i < 64; ++i) names += tokens[i].token + " ";
    if (LooksNumeric(names)) {
      *warning = "MIRVO warning: the " + std::to_string(seq.K) +
                 " states look like measured values, each distinct number one state; turn "
                 "them into states with -ordinal M or -bins N.\n";
    }
  }
  const int N = seq.N();
  Limits limits = SettleLimits(options, N);
  // Past the longest series of the default report, c = N / 2 would print a
  // table of every pattern up to half the series: without -c the lengths
  // stop where nothing new comes, and partial tables need -p.
  const bool longDefaults = N > kMaxListLength && options.numcvalues <= 0 && !options.cnz;
  if (longDefaults) {
    limits.c = seq.manyStates ? FirstLengthSeenOnce(seq.StatesView(), limits.c)
                              : FirstLengthSeenOnce(seq.View(), limits.c);
    limits.p = options.numpartials == 0 ? 0 : std::min(limits.p, limits.c);
  }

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
  info.tokens = tokens;
  TextReport text(out);
  CsvReport csv(out);
  std::optional<JsonReport> json;
  ReportWriter* report = &text;
  if (options.csv) report = &csv;
  if (options.json) report = &json.emplace(out, info);
  if (factory != nullptr) report = (*factory)(info);

  progress.Printf("MIRVO: The list length is %d, and the number of distinct values is %d.\n", N,
                  seq.K);
  // The analysis, written once for letters and for the state numbers of a
  // series of more states than letters.
  auto analyse = [&]<typename Code>(std::basic_string_view<Code> codes,
                                    const PatternText& patternText) -> int {
    // Under -x: the extended rows, filled by the analysis, and the complexity
    // of the whole series.
    std::optional<ExtendedStats> extended;
    if (options.extended) {
      extended.emplace().lempelZiv = CalcLempelZiv<Code>(codes, seq.K);
      if (options.ordinal > 0) {
        std::vector<int64_t> counts;
        for (const TokenState& state : tokens) counts.push_back(state.count);
        extended->permutation = CalcPermutationEntropy(counts, options.ordinal,
                                                       std::max(options.delay, 1),
                                                       symbolized.possible);
      }
    }
    if (N <= 1) {
      progress.Printf("MIRVO: With list length = %d, nothing to do...\n", N);
      FinalExtras extras;
      if (extended) extras.extended = &*extended;
      report->NothingToDo(extras);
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
    if (longDefaults) {
      progress.Printf(
          "MIRVO: Past %d codes without -c, c is the first length whose every pattern is seen "
          "once,\n       and partial tables print only with -p.\n",
          kMaxListLength);
    }
    WriteProgress(limits.c, progress);
    // Let a watching user see the progress before the long part of the run.
    progress.Flush();
    const std::vector<FinalStatsRecord> finals = AnalyseSeries<Code>(
        codes, seq.K, limits.c,
        [&](const PatternList& list, const FinalStatsRecord&) {
          if (list.length <= limits.p) report->Partial(list, patternText);
        },
        extended ? &extended->rows : nullptr, std::max(limits.p, 0));
    FinalExtras extras;
    if (extended) extras.extended = &*extended;
    std::optional<MarkovOrderSelection> order;
    if (options.markovOrder > 0) {
      const int skip = options.skip.value_or(options.markovOrder);
      if (N <= skip) {
        ThrowFatal("Series too short for optional argument -order: ",
                   "N = " + std::to_string(N) + ", and -order " +
                       std::to_string(options.markovOrder) + " with -skip " + std::to_string(skip) +
                       " needs more than " + std::to_string(skip) + " codes.");
      }
      order = SelectMarkovOrder<Code>(codes, options.markovOrder, skip,
                                options.observedParameters ? ParameterCount::kObserved
                                                           : ParameterCount::kFull);
      extras.order = &*order;
    }
    std::optional<SurrogateTests> surrogates;
    if (options.shuffles > 0) {
      std::vector<FinalStatsRecord> shown;
      for (const FinalStatsRecord& r : finals) {
        if (FinalRowShown(r, options.cnz)) shown.push_back(r);
      }
      const int threads = options.threads > 0
                              ? options.threads
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      if (options.keep >= N) {
        ThrowFatal("Series too short for optional argument -keep: ",
                   "N = " + std::to_string(N) + ", and -keep " + std::to_string(options.keep) +
                       " needs more than " + std::to_string(options.keep) + " codes.");
      }
      surrogates = RunSurrogates<Code>(codes, seq.K, shown, options.shuffles,
                                 options.seed.value_or(kDefaultSeed), threads, options.keep);
      extras.surrogates = &*surrogates;
    }
    report->Final(finals, options.cnz, extras);
    progress.Write(ExitBanner());
    return 0;
  };
  if (seq.manyStates) {
    std::vector<std::string> names;
    names.reserve(tokens.size());
    for (const TokenState& state : tokens) names.push_back(state.token);
    return analyse(seq.StatesView(), PatternText(seq.StatesView(), &names));
  }
  return analyse(seq.View(), PatternText(seq.View()));
}

int ReportFatal(const FatalError& error, Output& out, Output& err) {
  // What was written before the error stays written and comes first. If
  // that write fails too, both errors are reported, the one that ended the
  // run first.
  const bool written = out.TryFlush();
  try {
    if (written || error.message() == kWriteErrorMessage) {
      WriteErrorMessage(error, err);
    } else {
      WriteErrorMessage(error, err, /*lastError=*/false);
      WriteErrorMessage(FatalError(kWriteErrorMessage, std::strerror(out.lastError())), err);
    }
    err.TryFlush();
  } catch (const std::bad_alloc&) {
    err.DropPending();
    WriteOutOfMemoryMessage(err);
  }
  return 1;
}

}  // namespace

int ReportException(std::exception_ptr thrown, Output& out, Output& err) {
  try {
    std::rethrow_exception(thrown);
  } catch (const FatalError& error) {
    return ReportFatal(error, out, err);
  } catch (const RunCancelled&) {
    return ReportFatal(FatalError("Interrupted.", ""), out, err);
  } catch (const std::bad_alloc&) {
    // The stages name their own shortage; anything else is the driver's.
    return ReportFatal(FatalError("malloc out memory in Main.", ""), out, err);
  } catch (const std::system_error& e) {
    // The system refused a resource (a thread, a lock) that no stage could
    // do without.
    return ReportFatal(FatalError("System error in Main: ", Printable(e.what())), out, err);
  } catch (const std::exception& e) {
    return ReportFatal(FatalError("Internal error in Main: ", Printable(e.what())), out, err);
  } catch (...) {
    return ReportFatal(FatalError("Internal error in Main: ", "unknown exception"), out, err);
  }
}

namespace {

int RunWithErrors(int argc, const char* const* argv, const std::string_view* memory,
                  Output& out, Output& err, const ReportFactory* factory) {
  try {
    if (!out.Reserve()) {
      WriteOutOfMemoryMessage(err);
      return 1;
    }
    std::string warning;
    const int status = Run(argc, argv, memory, out, err, &warning, factory);
    out.Flush();
    if (!warning.empty()) err.Write(warning);
    err.TryFlush();
    return status;
  } catch (...) {
    return ReportException(std::current_exception(), out, err);
  }
}

}  // namespace

int RunMirvo(int argc, const char* const* argv, Output& out, Output& err) {
  return RunWithErrors(argc, argv, nullptr, out, err, nullptr);
}

int RunMirvoOnMemory(int argc, const char* const* argv, std::string_view data, Output& out,
                     Output& err, const ReportFactory* factory) {
  return RunWithErrors(argc, argv, &data, out, err, factory);
}

}  // namespace mirvo
