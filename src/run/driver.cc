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
#include "analysis/random.h"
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

namespace mirvo {

namespace {

// Longest line of a manifest: a path, with room to spare.
constexpr size_t kMaxManifestLine = 1 << 16;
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

// Opens the data file, or takes standard input for "-", or reads `memory`
// when the series is already there. A file that cannot be used is "not
// found"; where the reason is other than a missing file, the detail says it.
std::string NotOpened(const std::string& name, const DataFile& file) {
  std::string detail = Printable(name);
  if (file.error() != ENOENT) detail += std::string(" (") + std::strerror(file.error()) + ")";
  return detail;
}

void OpenDataFile(const std::string& name, const std::string_view* memory, DataFile* file) {
  if (memory) {
    file->UseMemory(*memory, name);
    return;
  }
  const bool opened = name == "-" ? file->Adopt(::dup(STDIN_FILENO), name) : file->Open(name);
  if (!opened) ThrowFatal("Data file not found: ", NotOpened(name, *file), true);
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
  choice.decimalComma = options.decimalComma;
  return choice;
}

// The line that says which column of what table was read, with `where`
// (the series it made) after it, and the fields skipped.
void WriteColumnRead(const ColumnRead& read, const std::string& where, Output& progress) {
  progress.Printf("MIRVO: Column %s of a %s-separated table%s", Printable(read.column).c_str(),
                  read.separator == '\t' ? "tab" : read.separator == ';' ? "semicolon" : "comma",
                  where.c_str());
  if (read.dropped > 0) {
    progress.Printf(", %lld empty field%s skipped", static_cast<long long>(read.dropped),
                    read.dropped == 1 ? "" : "s");
  }
  progress.Write(".\n");
}

// The measured values of an ordinal series, kept where the analysis needs
// them: the values, and (-ties random) the ranks whose patterns were coded.
struct MeasuredValues {
  std::vector<double> amplitudes;
  std::vector<double> ranks;
  std::span<const double> coded() const { return ranks.empty() ? amplitudes : ranks; }
};

// -ordinal and -bins: reads the values (tokens, or a column) and turns
// them into states; says what it did on `progress`.
SymbolizationReport ReadMeasuredValues(const RunOptions& options, DataFile& file,
                                       CodeSequence* seq, std::vector<TokenState>* tokens,
                                       MeasuredValues* kept, Output& progress,
                                       std::string* warning) {
  progress.Write("MIRVO: Reading measured values from file....\n");
  Symbolization how;
  how.ordinal = options.ordinal;
  how.delay = std::max(options.delay, 1);
  how.bins = options.bins;
  how.widthBins = options.widthBins;
  const int64_t span = how.ordinal > 0 ? int64_t{how.ordinal - 1} * how.delay : 0;
  ValueCollector collector(MaxListLength(options) + span, !file.regular(), options.skipMissing,
                           options.decimalComma);
  const auto add = [&](std::string_view text, int64_t line) { return collector.Add(text, line); };
  int64_t dropped = 0;
  if (!options.column.empty()) {
    ColumnRead read;
    ForEachColumnField(file, ColumnOf(options), &read, add);
    dropped += read.dropped;
  } else {
    ForEachToken(file, add, TokenSyntax{.decimalComma = options.decimalComma, .numbers = true});
  }
  std::vector<double> values = collector.Take();
  // Equal values ranked by chance: their ranks, which have no ties, are
  // coded instead of them (the weights of -x keep the values themselves).
  std::vector<double> ranks;
  if (options.randomTies) ranks = RanksBreakingTies(values, options.seed.value_or(kDefaultSeed));
  if (how.ordinal > 0 && collector.inexactIntegers() > 0) {
    *warning = "MIRVO warning: " + std::to_string(collector.inexactIntegers()) +
                " integer" + (collector.inexactIntegers() == 1 ? "" : "s") +
                " of 2^53 or more, the first on line " + std::to_string(collector.firstInexactLine()) +
                ", read as the nearest double: integers that differ may tie in the ordinal "
                "patterns.\n";
  }
  SymbolizationReport report;
  SymbolizeValues(options.randomTies ? ranks : values, how, MaxListLength(options), seq, tokens,
                  &report);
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
  // The surrogates of ordinal patterns are the values shuffled (their ties
  // broken already, under -ties random), and -x weighs the windows by them.
  if (how.ordinal > 0 && (options.shuffles > 0 || options.extended)) {
    kept->amplitudes = std::move(values);
    kept->ranks = std::move(ranks);
  }
  return report;
}

// One series as read: its codes and states, how it was symbolized, and
// (one of many) its name, segments and dropped bases.
struct SeriesInput {
  std::string name;
  CodeSequence seq;
  std::vector<TokenState> tokens;
  SymbolizationReport symbolized;
  // The name of each state number (or letter's place), where the states
  // are numbered over more series than this one (-by): one table that all
  // of them share.
  std::shared_ptr<const std::vector<std::string>> stateNames;
  std::vector<int64_t> segments;  // empty: one
  int64_t dropped = 0;
  MeasuredValues values;  // of an ordinal series, where surrogates or -x need them
  std::string file;  // the file it was read from, where not the data file
};

// Reads one series as the options say (measured values, a column, tokens
// or letters), writing what it does on `progress`.
void ReadSeries(const RunOptions& options, DataFile& file, SeriesInput* in, Output& progress,
                std::string* warning) {
  CodeSequence& seq = in->seq;
  std::vector<TokenState>& tokens = in->tokens;
  if (options.measured()) {
    in->symbolized =
        ReadMeasuredValues(options, file, &seq, &tokens, &in->values, progress, warning);
    WriteTokenTable(tokens, seq.N(), progress);
  } else if (!options.column.empty()) {
    const ColumnChoice choice = ColumnOf(options);
    ColumnRead read;
    progress.Write("MIRVO: Reading a column of a table from file....\n");
    GetColumnData(file, choice, MaxListLength(options), &seq, &tokens, &read);
    WriteColumnRead(read, "", progress);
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

// The distinct letters of a sequence.
int DistinctCodes(std::string_view codes) {
  std::array<uint8_t, CodeUnit<char>::kValues> index;
  return IndexCodes<char>(codes, index.data());
}

// The series of a FASTA file, one per record.
std::vector<SeriesInput> FastaSeries(const RunOptions& options, DataFile& file, Output& progress) {
  progress.Write("MIRVO: Reading FASTA records from file....\n");
  std::vector<FastaRecord> records = GetFastaData(file, MaxListLength(options));
  std::vector<SeriesInput> series;
  series.reserve(records.size());
  int64_t dropped = 0;
  for (FastaRecord& record : records) {
    SeriesInput& in = series.emplace_back();
    in.name = std::move(record.name);
    in.seq.codes = std::move(record.bases);
    in.seq.K = DistinctCodes(in.seq.View());
    in.segments = std::move(record.segments);
    in.dropped = record.dropped;
    dropped += record.dropped;
  }
  progress.Printf(
      "MIRVO: %zu record%s; %lld byte%s of sequence other than A, C, G and T dropped, each "
      "ending a segment.\n",
      series.size(), series.size() == 1 ? "" : "s", static_cast<long long>(dropped),
      dropped == 1 ? "" : "s");
  return series;
}

// The series of a table grouped by an id column (-by), in order of first
// appearance, coded over the whole table so that a state has one code in
// every series.
std::vector<SeriesInput> GroupedSeries(const RunOptions& options, DataFile& file,
                                       Output& progress) {
  progress.Write("MIRVO: Reading a column of a table grouped by an id column from file....\n");
  ColumnChoice choice = ColumnOf(options);
  if (options.by.find_first_not_of("0123456789") == std::string::npos) {
    choice.byNumber = std::stoi(options.by);
  } else {
    choice.byName = options.by;
  }
  CodeSequence all;
  std::vector<TokenState> states;
  // Every row of the table counts towards the limit of the whole.
  TokenCoder coder(kLongestSeries, !file.regular(), &all, &states);
  std::unordered_map<std::string, int> groupOf;
  std::vector<std::string> groupNames;
  std::vector<int> rowGroup;
  ColumnRead read;
  ForEachGroupedField(file, choice, &read,
                      [&](std::string_view text, std::string_view group, int64_t line) {
                        auto [it, fresh] = groupOf.emplace(std::string(group),
                                                           static_cast<int>(groupNames.size()));
                        if (fresh) {
                          if (!file.regular() &&
                              groupNames.size() >= static_cast<size_t>(kMaxStreamedSeries)) {
                            ThrowTooManyStreamedSeries("groups");
                          }
                          groupNames.emplace_back(group);
                        }
                        rowGroup.push_back(it->second);
                        return coder.Add(text, line);
                      });
  coder.Finish();
  WriteColumnRead(read,
                  " in " + std::to_string(groupNames.size()) + " series by column " +
                      Printable(options.by),
                  progress);
  std::vector<SeriesInput> series(groupNames.size());
  // One table of names for all: each series holds only its own codes and
  // the states it has, so memory follows the table, not ids x states.
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(states.size());
  for (const TokenState& state : states) names->push_back(state.token);
  for (size_t g = 0; g < series.size(); ++g) {
    series[g].name = groupNames[g];
    series[g].seq.manyStates = all.manyStates;
    // The codes are the whole table's: its names, not the series' own
    // table of states, tell what each is.
    series[g].stateNames = names;
  }
  for (size_t row = 0; row < rowGroup.size(); ++row) {
    CodeSequence& seq = series[static_cast<size_t>(rowGroup[row])].seq;
    if (all.manyStates) {
      seq.states.push_back(all.states[row]);
    } else {
      seq.codes.push_back(all.codes[row]);
    }
  }
  // A series' states in the table's order, counted through one array whose
  // touched slots are cleared after each series.
  std::vector<int64_t> count(states.size(), 0);
  std::vector<size_t> seen;
  for (SeriesInput& in : series) {
    if (in.seq.N() > MaxListLength(options)) {
      ThrowListTooLong(MaxListLength(options), in.seq.N(), false);
    }
    const auto see = [&](size_t state) {
      if (count[state]++ == 0) seen.push_back(state);
    };
    if (all.manyStates) {
      for (const char16_t state : in.seq.states) see(state);
    } else {
      for (const char code : in.seq.codes) see(kCodeAlphabet.find(code));
    }
    std::sort(seen.begin(), seen.end());
    in.tokens.reserve(seen.size());
    for (const size_t k : seen) {
      TokenState state = states[k];
      state.count = count[k];
      in.tokens.push_back(std::move(state));
      count[k] = 0;
    }
    seen.clear();
    in.seq.K = static_cast<int>(in.tokens.size());
  }
  return series;
}

// The paths of a manifest: one per line, blank lines and '#' lines
// skipped, each relative to the manifest's folder unless absolute.
std::vector<std::string> ManifestPaths(const RunOptions& options, DataFile& file) {
  std::vector<std::string> paths;
  std::string line;
  int64_t lineNumber = 0;
  const auto endLine = [&] {
    ++lineNumber;
    size_t a = 0, b = line.size();
    while (a < b && IsWhiteSpace(line[a])) ++a;
    while (b > a && IsWhiteSpace(line[b - 1])) --b;
    const std::string path = line.substr(a, b - a);
    line.clear();
    if (path.empty() || path[0] == '#') return;
    // The system would take the path up to the NUL: another file.
    if (path.find('\0') != std::string::npos) {
      ThrowFatal("NUL byte in a path of the manifest: ",
                 Quoted(path) + " on line " + std::to_string(lineNumber) + ".");
    }
    file.NoteData();
    if (!file.regular() && paths.size() >= static_cast<size_t>(kMaxStreamedSeries)) {
      ThrowTooManyStreamedSeries("listed files");
    }
    paths.push_back(path);
  };
  file.ForEachChunk([&](std::string_view chunk) {
    for (const char ch : chunk) {
      if (ch == '\n') {
        endLine();
      } else {
        line.push_back(ch);
        if (line.size() > kMaxManifestLine) {
          ThrowFatal("Line of the manifest too long: ",
                     "more than " + std::to_string(kMaxManifestLine) + " bytes.");
        }
      }
    }
  });
  endLine();
  const std::string& list = options.dataFile;
  const size_t slash = list.rfind('/');
  const std::string folder =
      options.fromStandardInput() || slash == std::string::npos ? "" : list.substr(0, slash + 1);
  for (std::string& path : paths) {
    if (path[0] != '/') path = folder + path;
  }
  return paths;
}

// Many series recoded as one: states by their names in order of first
// appearance over all of them, letters while there are at most 52, and the
// series the segments of the whole.
SeriesInput PoolSeries(std::vector<SeriesInput>&& series, bool labelled) {
  SeriesInput pooled;
  pooled.name = "pooled";
  for (SeriesInput& in : series) {
    pooled.dropped += in.dropped;
    if (in.segments.empty()) {
      pooled.segments.push_back(in.seq.N());
    } else {
      pooled.segments.insert(pooled.segments.end(), in.segments.begin(), in.segments.end());
    }
    pooled.symbolized.possible = std::max(pooled.symbolized.possible, in.symbolized.possible);
  }
  if (!labelled) {
    for (const SeriesInput& in : series) pooled.seq.codes += in.seq.codes;
    pooled.seq.K = DistinctCodes(pooled.seq.View());
    return pooled;
  }
  // Each series' state numbers (its tokens' places) to the pooled ones;
  // series that share one table of names (-by) share its mapping.
  std::unordered_map<std::string, size_t> index;
  std::vector<TokenState>& states = pooled.tokens;
  std::vector<std::vector<size_t>> mappings;
  std::vector<size_t> mappingOf(series.size());
  const std::vector<std::string>* sharedNames = nullptr;
  for (size_t s = 0; s < series.size(); ++s) {
    const SeriesInput& in = series[s];
    if (in.stateNames != nullptr && in.stateNames.get() == sharedNames) {
      mappingOf[s] = mappings.size() - 1;
      continue;
    }
    sharedNames = in.stateNames.get();
    mappingOf[s] = mappings.size();
    std::vector<size_t>& mapping = mappings.emplace_back();
    const size_t known = in.stateNames ? in.stateNames->size() : in.tokens.size();
    mapping.resize(known);
    for (size_t k = 0; k < known; ++k) {
      const std::string& name = in.stateNames ? (*in.stateNames)[k] : in.tokens[k].token;
      auto [it, fresh] = index.emplace(name, states.size());
      if (fresh) {
        if (states.size() >= static_cast<size_t>(kMaxStates)) {
          ThrowFatal("Too many states in the pooled series: ",
                     "Max = " + std::to_string(kMaxStates) + ".");
        }
        TokenState state;
        state.token = name;
        states.push_back(state);
      }
      mapping[k] = it->second;
    }
  }
  // The pooled order of first appearance follows the series' own.
  std::vector<size_t> order(states.size(), SIZE_MAX);
  size_t next = 0;
  std::vector<uint32_t> pooledStates;
  for (size_t s = 0; s < series.size(); ++s) {
    const CodeSequence& seq = series[s].seq;
    for (int i = 0; i < seq.N(); ++i) {
      const size_t local = seq.manyStates ? seq.states[static_cast<size_t>(i)]
                                          : kCodeAlphabet.find(seq.codes[static_cast<size_t>(i)]);
      size_t& at = order[mappings[mappingOf[s]][local]];
      if (at == SIZE_MAX) at = next++;
      pooledStates.push_back(static_cast<uint32_t>(at));
    }
  }
  std::vector<TokenState> ordered(next);
  for (size_t k = 0; k < states.size(); ++k) {
    if (order[k] != SIZE_MAX) ordered[order[k]] = states[k];
  }
  states = std::move(ordered);
  pooled.seq.K = static_cast<int>(states.size());
  pooled.seq.manyStates = states.size() > kCodeAlphabet.size();
  for (size_t k = 0; k < states.size(); ++k) {
    states[k].code = k < kCodeAlphabet.size() ? kCodeAlphabet[k] : 0;
  }
  for (const uint32_t state : pooledStates) {
    ++states[state].count;
    if (pooled.seq.manyStates) {
      pooled.seq.states.push_back(static_cast<char16_t>(state));
    } else {
      pooled.seq.codes.push_back(kCodeAlphabet[state]);
    }
  }
  return pooled;
}

// -fasta, -by and -manifest: one report per series, or one of them pooled.
int RunMany(const RunOptions& options, DataFile& file, HtmlFile* html,
            const ReportFactory* factory, Output& out, Output& progress, std::string* warning) {
  const bool labelled = options.tokens || !options.column.empty() || options.measured();
  std::vector<SeriesInput> series;
  std::vector<std::string> paths;
  if (options.fasta) {
    series = FastaSeries(options, file, progress);
  } else if (!options.by.empty()) {
    series = GroupedSeries(options, file, progress);
  } else {
    paths = ManifestPaths(options, file);
    if (html != nullptr) {
      for (const std::string& path : paths) html->RefuseInput(path);
    }
    progress.Printf("MIRVO: %zu data file%s listed.\n", paths.size(), paths.size() == 1 ? "" : "s");
  }
  // A manifest's file is read when its turn comes, unless all are pooled.
  const auto readListed = [&](const std::string& path, SeriesInput* in) {
    DataFile listed;
    // Not the command line's fault: no usage line.
    if (!listed.Open(path)) ThrowFatal("Listed data file not found: ", NotOpened(path, listed));
    in->name = path;
    in->file = path;
    ReadSeries(options, listed, in, progress, warning);
  };
  if (options.pool) {
    if (!paths.empty()) {
      for (const std::string& path : paths) readListed(path, &series.emplace_back());
    }
    int64_t total = 0;
    for (const SeriesInput& in : series) total += in.seq.N();
    if (total > MaxListLength(options)) ThrowListTooLong(MaxListLength(options), total, false);
    if (options.bins > 0 && series.size() > 1) {
      // Each file is binned by its own values; the pool codes bins by their
      // names, which files share only where their edges agree.
      size_t states = 0;
      for (const SeriesInput& in : series) states += in.tokens.size();
      *warning = "MIRVO warning: the " + std::to_string(series.size()) +
                 " series are binned each by its own " +
                 (options.widthBins ? "range" : "quantiles") +
                 ", and the pool takes their bins as states by name (" + std::to_string(states) +
                 " bins in all); for bins common to all, bin the values before pooling.\n";
    }
    SeriesInput pooled = PoolSeries(std::move(series), labelled);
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
  const size_t count = paths.empty() ? series.size() : paths.size();
  BeginProgress("series", static_cast<int64_t>(count));
  ProgressMeter* meter = tProgress;
  CsvReport csv(out);
  if (options.json && factory == nullptr) out.Write("{\"results\":[\n");
  for (size_t i = 0; i < count; ++i) {
    SeriesInput listed;
    SeriesInput& in = paths.empty() ? series[i] : listed;
    progress.Printf("\nMIRVO: Series %zu of %zu: %s\n", i + 1, count,
                    Printable(paths.empty() ? in.name : paths[i]).c_str());
    if (!paths.empty()) readListed(paths[i], &in);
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
    // What a series held is given back before the next is read.
    if (paths.empty()) in = SeriesInput();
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
    ReadSeries(options, file, &in, progress, warning);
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
