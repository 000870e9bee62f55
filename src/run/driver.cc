#include "run/driver.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <limits>
#include <new>
#include <system_error>
#include <unordered_map>
#include <algorithm>
#include <string>
#include <optional>
#include <span>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/line_entropy.h"
#include "analysis/markov_order.h"
#include "analysis/permutation_entropy.h"
#include "analysis/series_analysis.h"
#include "analysis/surrogates.h"
#include "analysis/code_unit.h"
#include "base/random.h"
#include "analysis/segments.h"
#include "base/ascii.h"
#include "base/cancel.h"
#include "base/huge_pages.h"
#include "base/on_threads.h"
#include "base/printable.h"
#include "base/progress.h"
#include "input/aggregated_data.h"
#include "input/data_file.h"
#include "input/fasta_data.h"
#include "input/measured_values.h"
#include "input/series_source.h"
#include "input/simple_data.h"
#include "input/table_data.h"
#include "input/token_data.h"
#include "mirvo/limits.h"
#include "mirvo/version.h"
#include "report/aggregation_report.h"
#include "report/html_report.h"
#include "report/report_writer.h"
#include "report/stats_report.h"
#include "report/token_report.h"
#include "run/command_line.h"
#include "run/error_message.h"
#include "run/progress_line.h"
#include "run/read_progress.h"

namespace mirvo {

namespace {

// -order fits its chains to the analysis' own counts when it skips at most
// this many codes: each early window left out is looked up one at a time.
constexpr int kMaxSharedSkip = 256;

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

void OpenDataFile(const std::string& name, const std::string_view* memory, DataFile* file) {
  if (memory) {
    file->UseMemory(*memory, name);
    return;
  }
  const bool opened = name == "-" ? file->Adopt(::dup(STDIN_FILENO), name) : file->Open(name);
  if (!opened) ThrowFatal("Data file not found: ", NotOpenedDetail(name, *file), true);
}

// How a series' results are written: the writers that outlive one series
// (the CSV table of many) and where the series stands among them.
struct ReportPlace {
  const ReportFactory* factory = nullptr;
  CsvReport* csv = nullptr;
  bool inSeries = false;
  bool last = true;  // the exit banner follows its report
  HtmlFile* html = nullptr;  // -html's page
  // Aggregated mode only.
  const AggregatedData* aggregated = nullptr;
  std::optional<LineEntropy> entropy;
};

// Analyses one series and writes its report.
int AnalyseAndReport(const RunOptions& options, const SeriesInput& in, const ReportPlace& place,
                     Output& out, Output& progress, std::string* warning) {
  const CodeSequence& seq = in.seq;
  const std::vector<TokenState>& tokens = in.tokens;
  const SymbolizationReport& symbolized = in.symbolized;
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
  const Segments segments(in.segments.empty() ? std::vector<int64_t>{N} : in.segments);
  Limits limits = SettleLimits(options, N);
  if (segments.several()) {
    // A length longer than every segment has no window.
    int64_t longest = 0;
    for (const int64_t n : segments.lengths()) longest = std::max(longest, n);
    limits.c = static_cast<int>(std::min<int64_t>(limits.c, longest));
    limits.p = std::min(limits.p, limits.c);
    for (const bool asked : {options.markovOrder > 0, options.shuffles > 0}) {
      if (!asked) continue;
      ThrowFatal(std::string("Optional argument ") + (options.markovOrder > 0 ? "-order" : "-shuffle") +
                     " needs a series of one segment: ",
                 Printable(in.name.empty() ? options.dataFile : in.name) + " has " +
                     std::to_string(segments.size()) + ".");
    }
  }
  // Past the longest series of the default report, c = N / 2 would print a
  // table of every pattern up to half the series: without -c the lengths
  // stop where nothing new comes, and partial tables need -p.
  const bool longDefaults = N > kMaxListLength && options.numcvalues <= 0 && !options.cnz;
  if (longDefaults) {
    limits.c = seq.manyStates ? FirstLengthSeenOnce(seq.StatesView(), limits.c, &segments)
                              : FirstLengthSeenOnce(seq.View(), limits.c, &segments);
    limits.p = options.numpartials == 0 ? 0 : std::min(limits.p, limits.c);
  }

  RunInfo info;
  info.dataFile = in.file.empty() ? options.dataFile : in.file;
  info.N = N;
  info.K = seq.K;
  info.c = limits.c;
  info.p = limits.p;
  info.options = options;
  info.aggregated = options.aggregated();
  if (place.aggregated != nullptr) {
    info.lines = place.aggregated->lines.nodes();
    info.nLines = place.aggregated->nLines;
  }
  info.entropy = place.entropy;
  info.tokens = tokens;
  info.inSeries = place.inSeries;
  info.series = in.name;
  info.segments = static_cast<int64_t>(segments.size());
  info.dropped = in.dropped;
  TextReport text(out);
  std::optional<JsonReport> json;
  ReportWriter* report = &text;
  if (options.csv) report = place.csv;
  if (options.json) report = &json.emplace(out, info);
  if (place.factory != nullptr) report = (*place.factory)(info);
  std::optional<HtmlReport> html;
  if (place.html != nullptr) report = &html.emplace(report, info, place.html);
  const auto exitBanner = [&] {
    if (place.last) progress.Write(ExitBanner());
  };

  progress.Printf("MIRVO: The list length is %d, and the number of distinct values is %d.\n", N,
                  seq.K);
  // The analysis, written once for letters and for the state numbers of a
  // series of more states than letters.
  auto analyse = [&]<typename Code>(std::basic_string_view<Code> codes,
                                    const PatternText& patternText) -> int {
    // The long arrays of the counting, the parsing and the fits, freed and
    // asked for again length after length, reuse their pages.
    const KeepFreedHugeBlocks keepBlocks;
    // Under -x: the extended rows, filled by the analysis, and the complexity
    // of the whole series.
    std::optional<ExtendedStats> extended;
    // A long series is parsed on a thread of its own while its patterns are
    // counted; the parsing holds its suffix array only once the counting
    // has given back its memory, so that the two peaks do not meet, and
    // sorts beside the counting only what would take long after it (see
    // lempel_ziv.h). (Declared in this order, `counted` goes first when the
    // counting throws, which releases the parsing before it is waited for.)
    std::future<LempelZivComplexity> lempelZiv;
    std::promise<void> counted;
    if (options.extended) {
      extended.emplace();
      if (segments.several()) {
        extended->lempelZiv.computed = false;
        extended->lempelZiv.segmented = true;
      } else if (N >= kLempelZivThreadFrom) {
        try {
          lempelZiv = std::async(
              std::launch::async, [codes, K = seq.K, done = counted.get_future().share()] {
                return CalcLempelZiv<Code>(codes, K, [&done] { done.wait(); });
              });
        } catch (const std::system_error&) {  // no thread to be had
          extended->lempelZiv = CalcLempelZiv<Code>(codes, seq.K);
        }
      } else {
        extended->lempelZiv = CalcLempelZiv<Code>(codes, seq.K);
      }
      if (options.ordinal > 0) {
        std::vector<int64_t> counts;
        for (const TokenState& state : tokens) counts.push_back(state.count);
        extended->permutation = CalcPermutationEntropy(counts, options.ordinal,
                                                       std::max(options.delay, 1),
                                                       symbolized.possible);
        if (!in.values.amplitudes.empty()) {
          // Each window's pattern by a number of its own, in one table look-up.
          std::vector<typename CodeUnit<Code>::Dense> index(CodeUnit<Code>::kValues);
          const int distinct = IndexCodes<Code>(codes, index.data());
          std::vector<int32_t> patterns(codes.size());
          for (size_t t = 0; t < codes.size(); ++t) {
            patterns[t] = index[CodeUnit<Code>::Value(codes[t])];
          }
          AddWeightedEntropies(in.values.amplitudes, patterns, distinct, options.amplitudeWeight,
                               &*extended->permutation);
        }
      }
    }
    if (N <= 1) {
      progress.Printf("MIRVO: With list length = %d, nothing to do...\n", N);
      FinalExtras extras;
      if (extended) extras.extended = &*extended;
      report->NothingToDo(extras);
      exitBanner();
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
    // -order fits its chains to the counts of the lengths counted here when
    // these reach far enough and few early windows are left out; else it
    // counts the series again, below.
    const int skip = options.skip.value_or(options.markovOrder);
    const ParameterCount parameterCount =
        options.observedParameters ? ParameterCount::kObserved : ParameterCount::kFull;
    std::optional<MarkovOrderFits<Code>> fits;
    if (options.markovOrder > 0 && N > skip && !segments.several() && skip <= kMaxSharedSkip) {
      fits.emplace(codes, options.markovOrder, skip, parameterCount, 0);
      if (fits->lengths() > limits.c) fits.reset();
    }
    const LengthCounted countedForFits = [&](const PatternList* list, const CompactList* compact) {
      fits->Take(list, compact);
    };
    const std::vector<FinalStatsRecord> finals = AnalyseSeries<Code>(
        codes, seq.K, limits.c,
        [&](const PatternList& list, const FinalStatsRecord&) {
          if (list.length <= limits.p) report->Partial(list, patternText);
        },
        extended ? &extended->rows : nullptr, std::max(limits.p, 0), &segments,
        fits ? &countedForFits : nullptr);
    if (lempelZiv.valid()) {
      counted.set_value();
      extended->lempelZiv = lempelZiv.get();
    }
    FinalExtras extras;
    extras.ordinal = options.ordinal > 0;
    if (extended) {
      extras.extended = &*extended;
      // The chi-square law of p takes the patterns as independent codes,
      // which overlapping ordinal patterns are not (see FinalExtras).
      if (extras.ordinal) {
        for (ExtendedStatsRecord& row : extended->rows) row.p = row.log10p = std::nullopt;
      }
    }
    std::optional<MarkovOrderSelection> order;
    if (options.markovOrder > 0) {
      if (N <= skip) {
        ThrowFatal("Series too short for optional argument -order: ",
                   "N = " + std::to_string(N) + ", and -order " +
                       std::to_string(options.markovOrder) + " with -skip " + std::to_string(skip) +
                       " needs more than " + std::to_string(skip) + " codes.");
      }
      order = fits ? fits->Finish()
                   : SelectMarkovOrder<Code>(codes, options.markovOrder, skip, parameterCount);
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
                              : CoresUpTo(std::numeric_limits<unsigned>::max());
      if (options.keep >= N) {
        ThrowFatal("Series too short for optional argument -keep: ",
                   "N = " + std::to_string(N) + ", and -keep " + std::to_string(options.keep) +
                       " needs more than " + std::to_string(options.keep) + " codes.");
      }
      // One of many series draws from its own seed, derived from its name.
      const uint64_t seed = options.seed.value_or(kDefaultSeed);
      const uint64_t own = place.inSeries ? SeriesSeed(seed, in.name) : seed;
      surrogates = options.ordinal > 0
                       ? RunOrdinalSurrogates(in.values.coded(), options.ordinal,
                                              std::max(options.delay, 1), shown,
                                              options.shuffles, own, threads)
                       : RunSurrogates<Code>(codes, seq.K, shown, options.shuffles, own, threads,
                                             options.keep);
      extras.surrogates = &*surrogates;
    }
    report->Final(finals, options.cnz, extras);
    exitBanner();
    return 0;
  };
  if (seq.manyStates) {
    std::vector<std::string> own;
    if (in.stateNames == nullptr) {
      own.reserve(tokens.size());
      for (const TokenState& state : tokens) own.push_back(state.token);
    }
    return analyse(seq.StatesView(),
                   PatternText(seq.StatesView(), in.stateNames ? in.stateNames.get() : &own));
  }
  return analyse(seq.View(), PatternText(seq.View()));
}

// -fasta, -by and -manifest: one report per series, or one of them pooled.
int RunMany(const RunOptions& options, DataFile& file, HtmlFile* html,
            const ReportFactory* factory, Output& out, Output& progress, std::string* warning) {
  const bool labelled = options.tokens || !options.column.empty() || options.measured();
  ReadProgress notes(options, progress, warning);
  ManySeries series(options, file, notes);
  if (options.manifest) {
    if (html != nullptr) {
      for (const std::string& path : series.paths()) html->RefuseInput(path);
    }
    progress.Printf("MIRVO: %zu data file%s listed.\n", series.size(),
                    series.size() == 1 ? "" : "s");
  }
  if (options.pool) {
    const SeriesInput pooled = series.Pool();
    progress.Printf("MIRVO: The series pooled into one of %lld segment%s.\n",
                    static_cast<long long>(pooled.segments.size()),
                    pooled.segments.size() == 1 ? "" : "s");
    if (labelled) WriteTokenTable(pooled.tokens, pooled.seq.N(), progress);
    CsvReport csv(out);
    ReportPlace place;
    place.factory = factory;
    place.csv = &csv;
    place.html = html;
    return AnalyseAndReport(options, pooled, place, out, progress, warning);
  }
  const size_t count = series.size();
  BeginProgress("series", static_cast<int64_t>(count));
  ProgressMeter* meter = tProgress;
  CsvReport csv(out);
  if (options.json && factory == nullptr) out.Write("{\"results\":[\n");
  for (size_t i = 0; i < count; ++i) {
    progress.Printf("\nMIRVO: Series %zu of %zu: %s\n", i + 1, count,
                    Printable(series.Name(i)).c_str());
    // What a series holds is given back before the next is read.
    const SeriesInput in = series.Take(i);
    if (options.fasta) {
      progress.Printf("MIRVO: %lld segment%s, %lld byte%s dropped.\n",
                      static_cast<long long>(in.segments.size()),
                      in.segments.size() == 1 ? "" : "s", static_cast<long long>(in.dropped),
                      in.dropped == 1 ? "" : "s");
    } else if (!options.by.empty()) {
      WriteTokenTable(in.tokens, in.seq.N(), progress);
    }
    csv.SetSeries(in.name);
    ReportPlace place;
    place.factory = factory;
    place.csv = &csv;
    place.inSeries = true;
    place.last = i + 1 == count;
    if (options.json && factory == nullptr && i > 0) out.Char(',');
    {
      // A series' own lengths say nothing; each series done is a step.
      const ScopedProgress quiet(nullptr);
      AnalyseAndReport(options, in, place, out, progress, warning);
    }
    if (meter != nullptr) meter->Step();
  }
  if (count == 0) {
    // No series: the table still has its head, so that it reads as one.
    if (options.csv && factory == nullptr) {
      ExtendedStats extended;
      SurrogateTests surrogates;
      FinalExtras extras;
      if (options.extended) extras.extended = &extended;
      if (options.shuffles > 0) extras.surrogates = &surrogates;
      csv.SetSeries("");
      csv.NothingToDo(extras);
    }
    progress.Write(ExitBanner());
  }
  if (options.json && factory == nullptr) out.Write("]}\n");
  return 0;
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
  // The program's own run on a terminal shows how far long work has come;
  // a run inside a process (the library) leaves that to its caller.
  ProgressMeter meter;
  const ScopedProgress watched(memory == nullptr ? &meter : tProgress);
  const TerminalProgress line(&meter, memory == nullptr && TerminalProgress::Wanted(machine));
  // The page's file is settled before anything is read.
  std::optional<HtmlFile> html;
  if (!options.html.empty()) {
    html.emplace(options.html);
    html->RefuseInput(file.descriptor());
  }
  HtmlFile* page = html ? &*html : nullptr;
  if (options.manySeries()) return RunMany(options, file, page, factory, out, progress, warning);
  SeriesInput in;
  AggregatedData aggregated;
  ReportPlace place;
  if (options.aggregated()) {
    place.entropy = RunAggregatedBranch(options, file, &aggregated, &in.seq, progress);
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
    ReadProgress notes(options, progress, warning);
    ReadSeries(options, file, &in, notes);
  }
  CsvReport csv(out);
  place.factory = factory;
  place.csv = &csv;
  place.html = page;
  place.aggregated = &aggregated;
  return AnalyseAndReport(options, in, place, out, progress, warning);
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
