#include "run/command_line.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "base/printable.h"
#include "input/measured_values.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// The flags that take no value, and the field each one sets.
struct Flag {
  std::string_view name;
  bool RunOptions::*field;
};
constexpr Flag kFlags[] = {
    {"-cnz", &RunOptions::cnz},   {"-Ar", &RunOptions::Ar},          {"-Ae", &RunOptions::Ae},
    {"-Az", &RunOptions::Az},     {"-Ao", &RunOptions::Ao},          {"-csv", &RunOptions::csv},
    {"-json", &RunOptions::json}, {"-tokens", &RunOptions::tokens}, {"-x", &RunOptions::extended},
    {"-header", &RunOptions::header}, {"-fasta", &RunOptions::fasta},
    {"-manifest", &RunOptions::manifest}, {"-pool", &RunOptions::pool},
};

constexpr std::string_view kHelpText =
    "usage: mirvo filename [options]\n"
    "       mirvo - [options]         read the series from standard input\n"
    "       mirvo --help | -h | --version | -@\n"
    "\n"
    "Counts every pattern of length C = 1 .. c of a categorical series and reports\n"
    "its expected frequency, entropies, trace and chi^2.\n"
    "\n"
    "options:\n"
    "  -c N        analyse pattern lengths C = 1 .. N (default: half the codes)\n"
    "  -p N        print the partial tables of C = 1 .. N (default: up to c;\n"
    "              negative: none)\n"
    "  -cnz        analyse up to half the codes, print only final rows with trM > 0\n"
    "  -tokens     each token (a run of bytes other than white space and commas) is\n"
    "              one event, each distinct token one state; '#' lines are comments\n"
    "  -column NAME|N\n"
    "              the states are one column of a CSV, TSV or semicolon table, by\n"
    "              its header name or its number from 1 (implies -tokens)\n"
    "  -header     with -column N: the first record is a header\n"
    "  -sep S      with -column: the separator, comma, tab or semicolon (default:\n"
    "              the one the first record uses most)\n"
    "  -missing skip\n"
    "              with -column, -ordinal or -bins: drop empty fields (and values\n"
    "              that are not finite) instead of stopping\n"
    "  -ordinal M  the values are numbers; each state is the order pattern of M\n"
    "              values (2 .. 7), named by its ranks (012, 021, ...)\n"
    "  -delay D    with -ordinal: the values of a pattern are D apart (default 1)\n"
    "  -ties order|random\n"
    "              with -ordinal: of two equal values the earlier ranks lower\n"
    "              (default), or chance decides (from -seed)\n"
    "  -amplitude A\n"
    "              with -ordinal -x: the weight of the mean amplitude (0 .. 1,\n"
    "              default 0.5) in the amplitude-aware permutation entropy\n"
    "  -bins N     the values are numbers; N states, one per bin (at most 65535)\n"
    "  -binning quantile|width\n"
    "              with -bins: equal-count bins (default) or equal-width bins\n"
    "  -decimal point|comma\n"
    "              with -ordinal or -bins: numbers are written 0.5 (default) or\n"
    "              0,5; with comma, values are separated by blanks or semicolons\n"
    "  -fasta      the file is FASTA: each record one series of A, C, G and T\n"
    "              (lowercase folded); any other letter ends a segment\n"
    "  -by NAME|N  with -column: one series per value of this id column\n"
    "  -manifest   the file lists data files, one path per line (relative to the\n"
    "              list's folder); each is one series\n"
    "  -pool       with -fasta, -by or -manifest: one analysis of the counts summed\n"
    "              over all series, no pattern spanning two\n"
    "  -max N      allow up to N codes instead of 2700 (not with the aggregated modes)\n"
    "  -x          add the extended statistics (p, log10(p), h, E, Hs_MM, Hs_CS,\n"
    "              Hs_NSB, sd_NSB, sparse) and the Lempel-Ziv complexity\n"
    "  -order K    fit Markov chains of order 0 .. K; compare by AIC, BIC, HQC and\n"
    "              likelihood-ratio tests\n"
    "  -skip L     with -order: the first L codes are context only (default K)\n"
    "  -params full|observed\n"
    "              with -order: K^k (K - 1) parameters for order k (default), or\n"
    "              the transitions seen\n"
    "  -shuffle B  test each final row against B shuffled surrogates\n"
    "  -keep K     with -shuffle: the surrogates keep the first K codes and the count\n"
    "              of every pattern of K + 1 codes (memory up to order K; default 0)\n"
    "  -seed S     with -shuffle or -ties random: the seed (default 1)\n"
    "  -threads T  with -shuffle: threads for the surrogates (default: all cores)\n"
    "  -Ar         aggregated mode: each word is one line, lines may differ in length\n"
    "  -Ae         aggregated mode, all lines as long as the first, with H_ks\n"
    "  -Az         aggregated mode, lines seen once are pooled into code z\n"
    "  -Ao         aggregated mode, stop after the aggregation table\n"
    "  -html FILE  also write the results, with plots of the entropies and of the\n"
    "              order criteria, as one self-contained HTML page to FILE\n"
    "  -csv        write the final statistics as CSV only\n"
    "  -json       write everything as one JSON document only\n"
    "  -@          print a short notice and exit\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "columns (Hs and its estimates in nats, Ht and h in bits per code, E in bits;\n"
    "the others are counts or pure numbers):\n"
    "  partial     Code, rep? (y: can repeat at once), Freq, Ex Freq, Pr-Obs,\n"
    "              Shan (p ln(1/p), nats), Sq Dev (O ln(O/E))\n"
    "  final       C (pattern length), trM (trace), Ht (log2(trM) / C, bits per\n"
    "              code), Dl (e^Ht), chi^2, df, N* (windows), Phi^2 (chi^2 / N*),\n"
    "              Hs (Shannon entropy of the patterns of length C, nats)\n"
    "  with -x     p and log10(p) (at C = 1 the tail of chi^2 on df, past it that of\n"
    "              the likelihood-ratio test of a chain of order C - 1 against\n"
    "              independent codes), h (entropy rate, bits per code), E (excess\n"
    "              entropy, bits), Hs_MM, Hs_CS, Hs_NSB and sd_NSB (estimates of Hs and\n"
    "              the NSB sd, nats), sparse (*: the test's cells break Cochran's rule)\n";

// A decimal number of at most 20 digits that fits in 64 bits, or nothing.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The value of an option that takes a count from `least` to `most`, or
// nothing when it is anything else.
std::optional<int> ParseCount(std::string_view text, int least, int most) {
  const std::optional<uint64_t> value = ParseUnsigned(text);
  if (!value || *value < static_cast<uint64_t>(least) || *value > static_cast<uint64_t>(most)) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// Most surrogates: far more than any p-value needs.
constexpr int kMaxShuffles = 100'000'000;
// Most threads for the surrogates.
constexpr int kMaxThreads = 1024;
// Largest column number of -column.
constexpr int kMaxColumn = 1'000'000;

// The options that take a value besides -c and -p, with its range (-seed
// takes any 64-bit number and is handled apart).
struct CountOption {
  std::string_view name;
  int least;
  int most;
};
constexpr CountOption kCountOptions[] = {
    {"-max", 1, kLongestSeries},   {"-order", 1, kLongestSeries}, {"-skip", 0, kLongestSeries},
    {"-shuffle", 1, kMaxShuffles}, {"-threads", 1, kMaxThreads},
    {"-ordinal", kMinOrdinal, kMaxOrdinal}, {"-delay", 1, kLongestSeries},
    {"-bins", 1, kMaxBins},  {"-keep", 0, kLongestSeries},
};

// The options that take one of two words: the default word, and the one
// that sets the field; `given` notes that the option was there.
struct WordOption {
  std::string_view name;
  std::string_view otherwise;
  std::string_view word;
  bool RunOptions::*field;
  bool RunOptions::*given;
};
constexpr WordOption kWordOptions[] = {
    {"-missing", "error", "skip", &RunOptions::skipMissing, &RunOptions::missingGiven},
    {"-binning", "quantile", "width", &RunOptions::widthBins, &RunOptions::binningGiven},
    {"-params", "full", "observed", &RunOptions::observedParameters, &RunOptions::paramsGiven},
    {"-decimal", "point", "comma", &RunOptions::decimalComma, &RunOptions::decimalGiven},
    {"-ties", "order", "random", &RunOptions::randomTies, &RunOptions::tiesGiven},
};

bool TakesValue(std::string_view arg) {
  if (arg == "-c" || arg == "-p" || arg == "-seed" || arg == "-column" || arg == "-sep" ||
      arg == "-by" || arg == "-html" || arg == "-amplitude") {
    return true;
  }
  for (const WordOption& option : kWordOptions) {
    if (arg == option.name) return true;
  }
  for (const CountOption& option : kCountOptions) {
    if (arg == option.name) return true;
  }
  return false;
}

// Stores the value of a value option; false if it is not a valid one.
bool SetValue(std::string_view arg, std::string_view text, RunOptions* o) {
  if (arg == "-c" || arg == "-p") {
    (arg == "-c" ? o->numcvalues : o->numpartials) = ParseOptionValue(text);
    return true;
  }
  if (arg == "-seed") {
    o->seed = ParseUnsigned(text);
    return o->seed.has_value();
  }
  if (arg == "-column" || arg == "-by") {
    // All digits: a column number; anything else a header name.
    if (text.empty()) return false;
    if (text.find_first_not_of("0123456789") == std::string_view::npos &&
        !ParseCount(text, 1, kMaxColumn)) {
      return false;
    }
    (arg == "-column" ? o->column : o->by) = std::string(text);
    return true;
  }
  if (arg == "-amplitude") {
    // A weight from 0 to 1, written as a plain decimal number.
    if (text.empty() || text.size() > 32 ||
        text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
      return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double a = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !(a >= 0 && a <= 1)) return false;
    o->amplitudeWeight = a;
    o->amplitudeGiven = true;
    return true;
  }
  if (arg == "-html") {
    // The page is a file of its own: standard output carries the report.
    if (text.empty() || text == "-") return false;
    o->html = std::string(text);
    return true;
  }
  if (arg == "-sep") {
    if (text == "," || text == "comma") {
      o->separator = ',';
    } else if (text == "\t" || text == "tab") {
      o->separator = '\t';
    } else if (text == ";" || text == "semicolon") {
      o->separator = ';';
    } else {
      return false;
    }
    return true;
  }
  for (const WordOption& option : kWordOptions) {
    if (arg != option.name) continue;
    if (text != option.otherwise && text != option.word) return false;
    o->*option.field = text == option.word;
    o->*option.given = true;
    return true;
  }
  for (const CountOption& option : kCountOptions) {
    if (arg != option.name) continue;
    const std::optional<int> value = ParseCount(text, option.least, option.most);
    if (!value) return false;
    if (arg == "-max") o->maxListLength = *value;
    if (arg == "-order") o->markovOrder = *value;
    if (arg == "-skip") o->skip = *value;
    if (arg == "-shuffle") o->shuffles = *value;
    if (arg == "-threads") o->threads = *value;
    if (arg == "-ordinal") o->ordinal = *value;
    if (arg == "-delay") o->delay = *value;
    if (arg == "-bins") o->bins = *value;
    if (arg == "-keep") {
      o->keep = *value;
      o->keepGiven = true;
    }
  }
  return true;
}

}  // namespace

int ParseOptionValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number so that INT_MIN fits.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 - (text[i] - '0');
    if (value < static_cast<long long>(INT_MIN)) {
      return negative ? INT_MIN : INT_MAX;
    }
  }
  if (negative) return static_cast<int>(value);
  return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

std::string_view HelpText() { return kHelpText; }

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& o = result.options;
  if (argc >= 2) {
    const std::string_view first = argv[1];
    result.help = first == "--help" || first == "-h";
    result.version = first == "--version";
    if (result.help || result.version) return result;
  }
  // Once a notice or an error is decided the later arguments only tell
  // whether machine-readable output was asked for.
  bool decided = false;
  if (argc < 2) {
    result.error.emplace("Insufficient arguments: file name required as first argument.", "",
                         true);
    decided = true;
  } else if (std::string_view(argv[1]) == "-@") {
    result.noticeLead = "This is MIRVO";
    decided = true;
  } else {
    result.namesDataFile = true;
    o.dataFile = argv[1];
  }
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-csv" || arg == "-json") result.machineOutput = true;
    if (arg == "-json") result.jsonSeen = true;
    if (TakesValue(arg)) {
      if (i + 1 >= argc) {
        if (!decided) {
          result.error.emplace("Missing parameter after optional argument: ", arg, true);
          decided = true;
        }
        break;
      }
      // The next argument is the value, whatever it looks like.
      const std::string_view text = argv[++i];
      if (decided) continue;
      if (!SetValue(arg, text, &o)) {
        result.error.emplace("Invalid value for optional argument " + std::string(arg) + ": ",
                             Printable(text), true);
        decided = true;
      }
      continue;
    }
    if (decided) continue;
    if (arg == "-@") {
      result.noticeLead = "MIRVO";
      decided = true;
      continue;
    }
    bool known = false;
    for (const Flag& flag : kFlags) {
      if (arg == flag.name) {
        o.*flag.field = true;
        known = true;
      }
    }
    if (known) continue;
    result.error.emplace(arg.starts_with('-') ? "Unrecognized optional argument: "
                                              : "Unrecognized argument: ",
                         Printable(arg), true);
    decided = true;
  }
  if (decided) return result;
  const char* aggregatedFlag = o.Ar ? "-Ar" : o.Ae ? "-Ae" : o.Az ? "-Az" : "-Ao";
  if (o.csv && o.json) {
    result.error.emplace("Optional arguments -csv and -json cannot be combined.", "", true);
  } else if (o.Ao && (o.csv || o.json)) {
    result.error.emplace("No statistics to write with -Ao for optional argument: ",
                         o.csv ? "-csv" : "-json", true);
  } else if ((o.tokens || !o.column.empty()) && o.aggregated()) {
    result.error.emplace(std::string("Optional argument ") + (o.tokens ? "-tokens" : "-column") +
                             " cannot be combined with: ",
                         aggregatedFlag, true);
  } else if (o.measured() && o.aggregated()) {
    result.error.emplace(std::string("Optional argument ") + (o.ordinal > 0 ? "-ordinal" : "-bins") +
                             " cannot be combined with: ",
                         aggregatedFlag, true);
  } else if (o.ordinal > 0 && o.bins > 0) {
    result.error.emplace("Optional arguments -ordinal and -bins cannot be combined.", "", true);
  } else if (o.delay > 0 && o.ordinal == 0) {
    result.error.emplace("Optional argument -delay needs: ", "-ordinal", true);
  } else if (o.binningGiven && o.bins == 0) {
    result.error.emplace("Optional argument -binning needs: ", "-bins", true);
  } else if (o.decimalGiven && !o.measured()) {
    result.error.emplace("Optional argument -decimal needs: ", "-ordinal or -bins", true);
  } else if (o.decimalComma && o.separator == ',') {
    // The comma is the decimal mark then, so it cannot part the fields.
    result.error.emplace("Optional argument -decimal comma cannot be combined with: ",
                         "-sep comma", true);
  } else if (o.column.empty() && (o.header || o.separator != 0)) {
    result.error.emplace(std::string("Optional argument ") + (o.header ? "-header" : "-sep") +
                             " needs: ",
                         "-column", true);
  } else if (o.missingGiven && o.column.empty() && !o.measured()) {
    result.error.emplace("Optional argument -missing needs: ", "-column, -ordinal or -bins", true);
  } else if (o.maxListLength > 0 && o.aggregated()) {
    result.error.emplace("Optional argument -max cannot be combined with: ", aggregatedFlag,
                         true);
  } else if (o.Ao && (o.markovOrder > 0 || o.shuffles > 0)) {
    result.error.emplace("No statistics to test with -Ao for optional argument: ",
                         o.markovOrder > 0 ? "-order" : "-shuffle", true);
  } else if (o.skip && o.markovOrder == 0) {
    result.error.emplace("Optional argument -skip needs: ", "-order", true);
  } else if (o.paramsGiven && o.markovOrder == 0) {
    result.error.emplace("Optional argument -params needs: ", "-order", true);
  } else if ((o.tiesGiven || o.amplitudeGiven) && o.ordinal == 0) {
    result.error.emplace(std::string("Optional argument ") +
                             (o.tiesGiven ? "-ties" : "-amplitude") + " needs: ",
                         "-ordinal", true);
  } else if (o.keepGiven && o.ordinal > 0) {
    // The surrogates of ordinal patterns are the values shuffled, which
    // keep no pattern counts.
    result.error.emplace("Optional argument -keep cannot be combined with: ", "-ordinal", true);
  } else if (o.seed && o.shuffles == 0 && !o.randomTies) {
    result.error.emplace("Optional argument -seed needs: ", "-shuffle or -ties random", true);
  } else if ((o.threads > 0 || o.keepGiven) && o.shuffles == 0) {
    result.error.emplace(std::string("Optional argument ") + (o.threads > 0 ? "-threads" : "-keep") +
                             " needs: ",
                         "-shuffle", true);
  } else if (o.skip && *o.skip < o.markovOrder) {
    result.error.emplace("Optional argument -skip must not be below the order: ",
                         "-skip " + std::to_string(*o.skip) + " with -order " +
                             std::to_string(o.markovOrder),
                         true);
  } else if (o.fasta && (o.tokens || !o.column.empty() || o.measured() || o.aggregated())) {
    result.error.emplace("Optional argument -fasta cannot be combined with: ",
                         o.tokens ? "-tokens" : !o.column.empty() ? "-column"
                         : o.measured() ? (o.ordinal > 0 ? "-ordinal" : "-bins")
                                        : aggregatedFlag,
                         true);
  } else if (!o.by.empty() && o.column.empty()) {
    result.error.emplace("Optional argument -by needs: ", "-column", true);
  } else if (!o.by.empty() && o.measured()) {
    // Groups of states, not of measured values, which are symbolized per
    // series: give each series its own file in a manifest instead.
    result.error.emplace("Optional argument -by cannot be combined with: ",
                         o.ordinal > 0 ? "-ordinal" : "-bins", true);
  } else if (o.manifest && (o.fasta || !o.by.empty())) {
    result.error.emplace("Optional argument -manifest cannot be combined with: ",
                         o.fasta ? "-fasta" : "-by", true);
  } else if (o.manifest && o.aggregated()) {
    result.error.emplace("Optional argument -manifest cannot be combined with: ", aggregatedFlag,
                         true);
  } else if (!o.html.empty() && o.Ao) {
    result.error.emplace("No statistics to write with -Ao for optional argument: ", "-html",
                         true);
  } else if (!o.html.empty() && o.manySeries() && !o.pool) {
    result.error.emplace("Optional argument -html with many series needs: ", "-pool", true);
  } else if (o.pool && !o.manySeries()) {
    result.error.emplace("Optional argument -pool needs: ", "-fasta, -by or -manifest", true);
  } else if (o.numpartials > o.numcvalues && o.numcvalues > 0) {
    result.error.emplace("Specified partials p cannot be larger than specified c.", "", false);
  }
  return result;
}

}  // namespace mirvo
