/*
 * Turns the text given for an option into fields of RunOptions, driven by one constant table whose
 * rows hold the names, the bounds, a setter and the help lines. A caller finds a row with
 * FindOption or FindKeyword and hands it with the text to SetOption, which raises the row's flag
 * or calls the row's setter. The setters share one signature, take their bounds or words from the
 * row where it has them, and answer false for text they refuse. HelpText joins the same rows, so a
 * row added to the table can be looked up, set and listed in the help without other code here.
 */
#include "run/option_table.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "input/measured_values.h"
#include "mirvo/limits.h"
#include "report/result_columns.h"

namespace mirvo {

namespace {

// Most surrogates: far more than any p-value needs.
constexpr int kMaxShuffles = 100'000'000;
// Most threads for the surrogates.
constexpr int kMaxThreads = 1024;
// Largest column number of -column.
constexpr int kMaxColumn = 1'000'000;

// A decimal number of at most 20 digits that fits in 64 bits, or nothing.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  // UINT64_MAX has 20 digits, so longer text is refused before any arithmetic. Leading zeros count
  // towards the 20: a 1 behind 20 zeros is refused although its value is small.
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : text) {
    // Signs, blanks and decimal points are refused here too, so "-1" and "+1" are not numbers to
    // this function.
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Unsigned arithmetic wraps silently, so the test comes before the multiplication. With value
    // 1844674407370955161 and digit 5 the bound is 1844674407370955161 and the step gives exactly
    // UINT64_MAX; with digit 6 the bound drops to 1844674407370955160 and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The value of an option that takes a count from `least` to `most`, or
// nothing when it is anything else.
std::optional<int> ParseCount(std::string_view text, int least, int most) {
  const std::optional<uint64_t> value = ParseUnsigned(text);
  // Both bounds are inclusive and must not be negative: a negative `least` would become a huge
  // unsigned number and refuse nearly everything.
  if (!value || *value < static_cast<uint64_t>(least) || *value > static_cast<uint64_t>(most)) {
    return std::nullopt;
  }
  // The value is at most `most`, itself an int, so the cast loses nothing.
  return static_cast<int>(*value);
}

// The field is a template argument, so each option gets a function of its own with the common
// signature and the table can hold it as a plain function pointer. This setter refuses nothing:
// "12x" stores 12 and "abc" stores 0.
template <int RunOptions::*Field>
bool SetLimit(const OptionEntry&, std::string_view text, RunOptions* o) {
  o->*Field = ParseOptionValue(text);
  return true;
}

// The range comes from the row, which lets one template serve options as different as -ordinal and
// -threads. Text that is refused leaves the field as it was.
template <int RunOptions::*Field>
bool SetCount(const OptionEntry& entry, std::string_view text, RunOptions* o) {
  const std::optional<int> value = ParseCount(text, entry.least, entry.most);
  if (value) o->*Field = *value;
  return value.has_value();
}

// The row for this setter starts at 0, so "0" is stored like any other count. Refused text leaves
// skip unchanged.
bool SetSkip(const OptionEntry& entry, std::string_view text, RunOptions* o) {
  const std::optional<int> value = ParseCount(text, entry.least, entry.most);
  if (value) o->skip = *value;
  return value.has_value();
}

// keepGiven records that a value was given at all, which the number alone cannot show: by the help
// text the default is 0 with -shuffle but 1 with -bootstrap, so an explicit 0 has to differ from
// silence. Both fields are written only once the text has passed.
bool SetKeep(const OptionEntry& entry, std::string_view text, RunOptions* o) {
  const std::optional<int> value = ParseCount(text, entry.least, entry.most);
  if (!value) return false;
  o->keep = *value;
  o->keepGiven = true;
  return true;
}

// The parse result goes straight into the optional field, so 0 is a seed like any other. Unlike
// the other setters, this one also writes on failure: refused text leaves the seed empty, even if
// an earlier one was stored.
bool SetSeed(const OptionEntry&, std::string_view text, RunOptions* o) {
  o->seed = ParseUnsigned(text);
  return o->seed.has_value();
}

// Field becomes true for the row's `word` and false for its `otherwise`; Given becomes true for
// both, so that naming the default can be told from leaving the option out. For -ties, "order"
// stores false and true, "random" stores true and true, and "Random" is refused because the
// comparison is exact.
template <bool RunOptions::*Field, bool RunOptions::*Given>
bool SetWord(const OptionEntry& entry, std::string_view text, RunOptions* o) {
  if (text != entry.otherwise && text != entry.word) return false;
  o->*Field = text == entry.word;
  o->*Given = true;
  return true;
}

// All digits: a column number (from 1 to its limit); anything else a
// header name.
template <std::string RunOptions::*Field>
bool SetColumn(const OptionEntry&, std::string_view text, RunOptions* o) {
  if (text.empty()) return false;
  // Only text made wholly of digits is held to the range: "0" and "1000001" are refused, while
  // "-1" and "2x" pass as header names. A header that is itself all digits is therefore treated as
  // a number.
  if (text.find_first_not_of("0123456789") == std::string_view::npos &&
      !ParseCount(text, 1, kMaxColumn)) {
    return false;
  }
  // The text is kept, not the number: "007" passes as 7 but is stored as "007", and whoever reads
  // the field has to tell number from name again.
  o->*Field = std::string(text);
  return true;
}

// Two fields carry three choices: "error" gives false and false, "skip" gives skipMissing alone,
// and "split" gives both, since splitting also drops the value. The words are spelled out here as
// well as in the option's row, so a change to one needs the same change in the other.
bool SetMissing(const OptionEntry&, std::string_view text, RunOptions* o) {
  if (text != "error" && text != "skip" && text != "split") return false;
  o->skipMissing = text != "error";
  o->splitMissing = text == "split";
  o->missingGiven = true;
  return true;
}

// Labels parted by commas, none empty.
bool SetLabels(const OptionEntry&, std::string_view text, RunOptions* o) {
  // Labels are gathered in a local list first, so that an empty label late in the text leaves
  // o->na untouched.
  std::vector<std::string> labels;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // Without a further comma, `comma` is npos and the length is huge, which substr cuts at the
    // end of the text. A trailing comma puts `start` at text.size(), where substr still works and
    // gives an empty label: "NA," reads NA, then is refused.
    const std::string_view label = text.substr(start, comma - start);
    if (label.empty()) return false;
    labels.emplace_back(label);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Appending lets a repeated option add to the labels given before; duplicates are kept.
  o->na.insert(o->na.end(), labels.begin(), labels.end());
  return true;
}

// Each separator can be given as the character or as a word, because a tab, blank or semicolon
// needs quoting in a shell. Longer text such as ",," is refused.
bool SetSeparator(const OptionEntry&, std::string_view text, RunOptions* o) {
  if (text == "," || text == "comma") {
    o->separator = ',';
  } else if (text == "\t" || text == "tab") {
    o->separator = '\t';
  } else if (text == ";" || text == "semicolon") {
    o->separator = ';';
  } else if (text == " " || text == "space") {
    o->separator = ' ';  // a run of blanks
  } else {
    return false;
  }
  return true;
}

// A weight from 0 to 1, written as a plain decimal number.
bool SetAmplitude(const OptionEntry&, std::string_view text, RunOptions* o) {
  // strtod alone would also take leading blanks, hexadecimal numbers, "inf" and "nan"; limiting
  // the characters first rules these out. Exponents stay allowed, so "1e-1" is a weight of 0.1.
  if (text.empty() || text.size() > 32 ||
      text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
    return false;
  }
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double a = std::strtod(copy.c_str(), &end);
  // The end pointer must reach the end of the copy: "0.5.1" stops after 0.5, and "e" converts
  // nothing, so both are refused. Values outside the range, such as "1.5" or "-0.1", fail the
  // second test.
  if (end != copy.c_str() + copy.size() || !(a >= 0 && a <= 1)) return false;
  o->amplitudeWeight = a;
  o->amplitudeGiven = true;
  return true;
}

bool SetHtml(const OptionEntry&, std::string_view text, RunOptions* o) {
  // The page is a file of its own: standard output carries the report.
  if (text.empty() || text == "-") return false;
  o->html = std::string(text);
  return true;
}

// The order of the rows is the order of the help. A row that names no kind is a flag and needs
// .flag; a row of any other kind needs .set, because SetOption calls it without a null test.
// Designated initializers must follow the order of the fields in OptionEntry. The help strings
// spell out some bounds by hand, such as 2 .. 7 for -ordinal, while the check uses .least and
// .most, so the two have to be changed together. Keywords may differ from names: -max is
// max_length.
constexpr OptionEntry kOptions[] = {
    {.name = "-c",
     .keyword = "c", .kind = OptionKind::kLimit, .set = SetLimit<&RunOptions::numcvalues>,
     .help =
         "  -c N        analyse pattern lengths C = 1 .. N (default: half the codes)\n"},
    {.name = "-p",
     .keyword = "p", .kind = OptionKind::kLimit, .set = SetLimit<&RunOptions::numpartials>,
     .help =
         "  -p N        print the partial tables of C = 1 .. N (default: up to c;\n"
         "              negative: none)\n"},
    {.name = "-cnz",
     .keyword = "cnz", .flag = &RunOptions::cnz,
     .help =
         "  -cnz        analyse up to half the codes, print only final rows with trM > 0\n"},
    {.name = "-tokens",
     .keyword = "tokens", .flag = &RunOptions::tokens,
     .help =
         "  -tokens     each token (a run of bytes other than white space and commas) is\n"
         "              one event, each distinct token one state; '#' lines are comments\n",
     .shapes = true,
     .mode = true},
    {.name = "-column",
     .keyword = "column", .kind = OptionKind::kText, .set = SetColumn<&RunOptions::column>,
     .help =
         "  -column NAME|N\n"
         "              the states are one column of a CSV, TSV or semicolon table, by\n"
         "              its header name or its number from 1 (implies -tokens)\n",
     .shapes = true},
    {.name = "-header",
     .keyword = "header", .flag = &RunOptions::header,
     .help =
         "  -header     with -column N: the first record is a header\n",
     .shapes = true},
    {.name = "-sep",
     .keyword = "sep", .kind = OptionKind::kText, .set = SetSeparator,
     .help =
         "  -sep S      with -column: the separator, comma, tab, semicolon or space (a\n"
         "              run of blanks; default: the one the first record uses most)\n",
     .shapes = true},
    {.name = "-missing",
     .keyword = "missing", .kind = OptionKind::kWord, .otherwise = "error", .word = "skip",
     .third = "split", .set = SetMissing,
     .help =
         "  -missing skip|split\n"
         "              with -column, -ordinal, -bins or -na: drop empty fields (and\n"
         "              values that are not finite) instead of stopping; split: each\n"
         "              also ends a segment, so that no pattern spans it\n",
     .shapes = true},
    {.name = "-na",
     .keyword = "na", .kind = OptionKind::kLabels, .set = SetLabels,
     .help =
         "  -na LABEL[,LABEL...]\n"
         "              with -tokens, -column, -ordinal or -bins: these labels are\n"
         "              missing values (an error, or as -missing says)\n",
     .shapes = true},
    {.name = "-ordinal",
     .keyword = "ordinal", .kind = OptionKind::kCount, .least = kMinOrdinal, .most = kMaxOrdinal, .set = SetCount<&RunOptions::ordinal>,
     .help =
         "  -ordinal M  the values are numbers; each state is the order pattern of M\n"
         "              values (2 .. 7), named by its ranks (012, 021, ...)\n",
     .shapes = true},
    {.name = "-delay",
     .keyword = "delay", .kind = OptionKind::kCount, .least = 1, .most = kLongestSeries, .set = SetCount<&RunOptions::delay>,
     .help =
         "  -delay D    with -ordinal: the values of a pattern are D apart (default 1)\n",
     .shapes = true},
    {.name = "-ties",
     .keyword = "ties", .kind = OptionKind::kWord, .otherwise = "order", .word = "random", .set = SetWord<&RunOptions::randomTies, &RunOptions::tiesGiven>,
     .help =
         "  -ties order|random\n"
         "              with -ordinal: of two equal values the earlier ranks lower\n"
         "              (default), or chance decides (from -seed)\n",
     .shapes = true},
    {.name = "-amplitude",
     .keyword = "amplitude", .kind = OptionKind::kWeight, .set = SetAmplitude,
     .help =
         "  -amplitude A\n"
         "              with -ordinal -x: the weight of the mean amplitude (0 .. 1,\n"
         "              default 0.5) in the amplitude-aware permutation entropy\n"},
    {.name = "-bins",
     .keyword = "bins", .kind = OptionKind::kCount, .least = 1, .most = kMaxBins, .set = SetCount<&RunOptions::bins>,
     .help =
         "  -bins N     the values are numbers; N states, one per bin (at most 65535)\n",
     .shapes = true},
    {.name = "-binning",
     .keyword = "binning", .kind = OptionKind::kWord, .otherwise = "quantile", .word = "width", .set = SetWord<&RunOptions::widthBins, &RunOptions::binningGiven>,
     .help =
         "  -binning quantile|width\n"
         "              with -bins: equal-count bins (default) or equal-width bins\n",
     .shapes = true},
    {.name = "-decimal",
     .keyword = "decimal", .kind = OptionKind::kWord, .otherwise = "point", .word = "comma", .set = SetWord<&RunOptions::decimalComma, &RunOptions::decimalGiven>,
     .help =
         "  -decimal point|comma\n"
         "              with -ordinal or -bins: numbers are written 0.5 (default) or\n"
         "              0,5; with comma, values are separated by blanks or semicolons\n",
     .shapes = true},
    {.name = "-fasta",
     .keyword = "fasta", .flag = &RunOptions::fasta,
     .help =
         "  -fasta      the file is FASTA: each record one series of A, C, G and T\n"
         "              (lowercase folded); any other non-blank byte ends a segment\n",
     .shapes = true},
    {.name = "-by",
     .keyword = "by", .kind = OptionKind::kText, .set = SetColumn<&RunOptions::by>,
     .help =
         "  -by NAME|N  with -column: one series per value of this id column\n",
     .shapes = true},
    {.name = "-manifest",
     .keyword = "manifest", .flag = &RunOptions::manifest,
     .help =
         "  -manifest   the file lists data files, one path per line (relative to the\n"
         "              list's folder); each is one series\n",
     .shapes = true},
    {.name = "-pool",
     .keyword = "pooled", .flag = &RunOptions::pool,
     .help =
         "  -pool       with -fasta, -by or -manifest: one analysis of the counts summed\n"
         "              over all series, no pattern spanning two\n",
     .shapes = true},
    {.name = "-max",
     .keyword = "max_length", .kind = OptionKind::kCount, .least = 1, .most = kLongestSeries, .set = SetCount<&RunOptions::maxListLength>,
     .help =
         "  -max N      allow at most N codes (a letters file holds 2700 without it, any\n"
         "              other input any length; not with the aggregated modes)\n",
     .shapes = true},
    {.name = "-x",
     .keyword = "extended", .flag = &RunOptions::extended,
     .help =
         "  -x          add the extended statistics (p, log10(p), h, E, Hs_MM, Hs_CS,\n"
         "              Hs_NSB, sd_NSB, sparse) and the Lempel-Ziv complexity\n"},
    {.name = "-order",
     .keyword = "order", .kind = OptionKind::kCount, .least = 1, .most = kLongestSeries, .set = SetCount<&RunOptions::markovOrder>,
     .help =
         "  -order K    fit Markov chains of order 0 .. K; compare by AIC, BIC, HQC and\n"
         "              likelihood-ratio tests\n"},
    {.name = "-skip",
     .keyword = "skip", .kind = OptionKind::kCount, .least = 0, .most = kLongestSeries, .set = SetSkip,
     .help =
         "  -skip L     with -order: the first L codes are context only (default K)\n"},
    {.name = "-params",
     .keyword = "params", .kind = OptionKind::kWord, .otherwise = "full", .word = "observed", .set = SetWord<&RunOptions::observedParameters, &RunOptions::paramsGiven>,
     .help =
         "  -params full|observed\n"
         "              with -order: K^k (K - 1) parameters for order k (default), or\n"
         "              the transitions seen\n"},
    {.name = "-shuffle",
     .keyword = "shuffle", .kind = OptionKind::kCount, .least = 1, .most = kMaxShuffles, .set = SetCount<&RunOptions::shuffles>,
     .help =
         "  -shuffle B  test each final row against B shuffled surrogates\n"},
    {.name = "-te",
     .kind = OptionKind::kText, .set = SetColumn<&RunOptions::transferSource>,
     .help =
         "  -te NAME|N  with -column: the transfer entropy from this column (the source)\n"
         "              to the column's states (the target), with its G test; -by pools\n"
         "              the groups, -shuffle B tests it against B surrogate sources\n"},
    {.name = "-given",
     .kind = OptionKind::kText, .set = SetColumn<&RunOptions::given>,
     .help =
         "  -given NAME|N\n"
         "              with -te: conditional on this column's states too\n"},
    {.name = "-k",
     .kind = OptionKind::kCount, .least = 1, .most = 1000, .set = SetCount<&RunOptions::history>,
     .help =
         "  -k K        with -te: the target's history, in codes (default 1)\n"},
    {.name = "-mi",
     .kind = OptionKind::kText, .set = SetColumn<&RunOptions::mutualOther>,
     .help =
         "  -mi NAME|N  with -column: the mutual information of this column's states now\n"
         "              and the column's L codes later, L = 0 .. -lags\n"},
    {.name = "-lags",
     .kind = OptionKind::kCount, .least = 0, .most = kLongestSeries, .set = SetCount<&RunOptions::lags>,
     .help =
         "  -lags L     with -mi: the largest lag (default 0)\n"},
    {.name = "-bootstrap",
     .keyword = "bootstrap", .kind = OptionKind::kCount, .least = 1, .most = kMaxShuffles, .set = SetCount<&RunOptions::bootstraps>,
     .help =
         "  -bootstrap B\n"
         "              95% limits of Hs and h at each length from B series drawn from\n"
         "              the Markov chain of order -keep (default 1) fitted to the series\n"},
    {.name = "-keep",
     .keyword = "keep", .kind = OptionKind::kCount, .least = 0, .most = kLongestSeries, .set = SetKeep,
     .help =
         "  -keep K     with -shuffle: the surrogates keep the first K codes and the count\n"
         "              of every pattern of K + 1 codes (memory up to order K; default 0);\n"
         "              with -bootstrap: the order of the chain fitted (default 1)\n"},
    {.name = "-seed",
     .keyword = "seed", .kind = OptionKind::kSeed, .set = SetSeed,
     .help =
         "  -seed S     with -shuffle, -bootstrap or -ties random: the seed (default 1)\n"},
    {.name = "-threads",
     .keyword = "threads", .kind = OptionKind::kCount, .least = 1, .most = kMaxThreads, .set = SetCount<&RunOptions::threads>,
     .help =
         "  -threads T  with -shuffle or -bootstrap: threads for the series drawn; with\n"
         "              -fasta, -by or -manifest: the series analysed side by side\n"
         "              (default: all cores)\n"},
    {.name = "-Ar",
     .keyword = "ragged", .flag = &RunOptions::Ar,
     .help =
         "  -Ar         aggregated mode: each word is one line, lines may differ in length\n",
     .shapes = true,
     .mode = true},
    {.name = "-Ae",
     .keyword = "even", .flag = &RunOptions::Ae,
     .help =
         "  -Ae         aggregated mode, all lines as long as the first, with H_ks\n",
     .shapes = true,
     .mode = true},
    {.name = "-Az",
     .keyword = "pool_singles", .flag = &RunOptions::Az,
     .help =
         "  -Az         aggregated mode, lines seen once are pooled into code z\n",
     .shapes = true},
    {.name = "-Ao",
     .flag = &RunOptions::Ao,
     .help =
         "  -Ao         aggregated mode, stop after the aggregation table\n"},
    {.name = "-html",
     .kind = OptionKind::kText, .set = SetHtml,
     .help =
         "  -html FILE  also write the results, with plots of the entropies and of the\n"
         "              order criteria, as one self-contained HTML page to FILE\n"},
    {.name = "-csv",
     .flag = &RunOptions::csv,
     .help =
         "  -csv        write the final statistics as CSV only\n"},
    {.name = "-json",
     .flag = &RunOptions::json,
     .help =
         "  -json       write everything as one JSON document only\n"},
};

// Ends with the "options:" heading because HelpText appends the first row's lines directly after
// it.
constexpr std::string_view kHelpHead =
    "usage: mirvo filename [options]\n"
    "       mirvo - [options]         read the series from standard input\n"
    "       mirvo --help | -h | --version | -@\n"
    "\n"
    "Counts every pattern of length C = 1 .. c of a categorical series and reports\n"
    "its expected frequency, entropies, trace and chi^2.\n"
    "\n"
    "options:\n";

// The lines of --help after the options: what is not a run's option.
constexpr std::string_view kHelpTrailer =
    "  -@          print a short notice and exit\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n";

}  // namespace

// Reads blanks, one optional sign and then digits, and stops at the first other character. Text
// without digits gives 0, so "", "-" and "--5" all do.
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
    // Each digit is subtracted, as the int range reaches one further below zero than above it.
    value = value * 10 - (text[i] - '0');
    // Testing after each digit keeps the long long from overflowing however long the text is: a
    // value that goes on is never below INT_MIN, so the next step reaches about -21 billion at
    // most.
    if (value < static_cast<long long>(INT_MIN)) {
      return negative ? INT_MIN : INT_MAX;
    }
  }
  if (negative) return static_cast<int>(value);
  // One case gets past the loop: "2147483648" accumulates to exactly INT_MIN, which is in range
  // there but has no positive int counterpart, so it saturates to INT_MAX. "2147483647" is negated
  // normally.
  return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

// The span points into a constant array of static lifetime, so it stays valid for the whole run.
std::span<const OptionEntry> Options() { return kOptions; }

// The match is exact and respects case, which keeps -Ao apart from a text such as "-ao". The
// pointer leads into the constant table; the caller must not free it.
const OptionEntry* FindOption(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const OptionEntry* FindKeyword(std::string_view keyword) {
  // Rows without a keyword hold an empty one, so an empty search would otherwise match the first
  // of them, -te.
  if (keyword.empty()) return nullptr;
  for (const OptionEntry& entry : kOptions) {
    if (entry.keyword == keyword) return &entry;
  }
  return nullptr;
}

// For a flag the text is ignored: even "false" raises it, and nothing here lowers a flag again.
// For the other kinds the row itself is passed on, since the setters read their bounds and words
// from it.
bool SetOption(const OptionEntry& entry, std::string_view text, RunOptions* options) {
  if (entry.kind == OptionKind::kFlag) {
    options->*entry.flag = true;
    return true;
  }
  return entry.set(entry, text, options);
}

std::string HelpText() {
  std::string text(kHelpHead);
  // No separator is added between rows, so a help string without its final newline would run into
  // the next option.
  for (const OptionEntry& entry : kOptions) text += entry.help;
  text += kHelpTrailer;
  text += ColumnsHelpText();
  return text;
}

}  // namespace mirvo
