/*
 * Turns the input named by the options into series of codes, with their names, segments and counts
 * of dropped values, ready for analysis. A single file gives one series, one series per FASTA
 * record or per value of a grouping column, or a manifest of further files; coupled columns give
 * parallel lists of state numbers instead. The options choose a reader, which passes its fields to
 * a callback; for labels and measured values the callback filters missing labels before it codes
 * or parses the text. Several series can then be pooled into one, where states are matched by name
 * and the seams between series stay segment ends.
 */
#include "input/series_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/error.h"
#include "base/printable.h"
#include "base/random.h"
#include "input/fasta_data.h"
#include "input/token_data.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// Longest line of a manifest: a path, with room to spare.
constexpr size_t kMaxManifestLine = 1 << 16;

// The distinct letters of a sequence.
int DistinctCodes(std::string_view codes) {
  // Indexed through unsigned char below, since a plain char may be signed and a byte past 127
  // would then index before the array.
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (const char ch : codes) {
    bool& s = seen[static_cast<unsigned char>(ch)];
    distinct += s ? 0 : 1;
    s = true;
  }
  return distinct;
}

// Labels read as missing (-na), and what a missing value does (-missing):
// stop the run, be dropped, or be dropped and end a segment.
class MissingValues {
 public:
  // Keeps a reference to the options, which must outlive this object; only the labels are copied,
  // into a set for quick lookup.
  explicit MissingValues(const RunOptions& options) : options_(options) {
    labels_.insert(options.na.begin(), options.na.end());
  }
  // Whether `text` (on `line`) is a missing label; fatal under -missing
  // error, else dropped (and a segment ends before code `at`).
  bool Drop(std::string_view text, int64_t line, int64_t at) {
    // The test for no labels comes first so that the usual run builds no string per field.
    if (labels_.empty() || labels_.count(std::string(text)) == 0) return false;
    if (!options_.skipMissing) {
      ThrowFatal("Missing value in data file: ",
                 Quoted(text) + " on line " + std::to_string(line) +
                     " is a label read as missing (use " + Mention("-missing skip") + " or " +
                     Mention("-missing split") + ").");
    }
    ++dropped_;
    // The gap is recorded as a count of codes kept so far, not of values read, so that it still
    // fits the series once the missing values are gone.
    Gap(at);
    return true;
  }
  // A missing value dropped before code `at`.
  void Gap(int64_t at) {
    if (options_.splitMissing) gaps_.push_back(at);
  }
  int64_t dropped() const { return dropped_; }
  // The segments of a series of N codes parted at the gaps (empty ones
  // dropped); none when it is one.
  std::vector<int64_t> Segments(int64_t N) const {
    // Gaps come in ascending order and may repeat. With N = 5 and gaps at 0, 2, 2 and 5, the gap
    // at 0 adds nothing, the first 2 adds a length of 2, the second adds nothing, and 5 adds 3:
    // the result is {2, 3}.
    std::vector<int64_t> lengths;
    int64_t start = 0;
    for (const int64_t at : gaps_) {
      if (at > start) lengths.push_back(at - start);
      start = at;
    }
    if (N > start) lengths.push_back(N - start);
    // An empty list stands for an undivided series, and PoolSeries reads it that way, so a single
    // length is not kept.
    if (lengths.size() <= 1) lengths.clear();
    return lengths;
  }

 private:
  const RunOptions& options_;
  std::unordered_set<std::string> labels_;
  std::vector<int64_t> gaps_;
  int64_t dropped_ = 0;
};

// The column of -column, as the command line gave it: all digits a number
// (from 1 to its limit), anything else a header name.
ColumnChoice ColumnOf(const RunOptions& options) {
  ColumnChoice choice;
  // The column must not be empty: empty text would pass this digits test and make std::stoi throw.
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

// Gathers the numbers first and codes them in a second step, because bin edges need the whole
// series. Returns the pattern counts, while the values themselves go to `kept` only when a later
// step needs them.
SymbolizationReport ReadMeasuredValues(const RunOptions& options, DataFile& file,
                                       CodeSequence* seq, std::vector<TokenState>* tokens,
                                       MeasuredValues* kept, ReadNotes& notes,
                                       int64_t* missingValues) {
  notes.Reading(ReadNotes::Step::kMeasured);
  Symbolization how;
  how.ordinal = options.ordinal;
  how.delay = std::max(options.delay, 1);
  how.bins = options.bins;
  how.widthBins = options.widthBins;
  // The limit is on states, and N values give N - (m - 1) d patterns, so this many extra values
  // are allowed. With m = 3 and d = 2 the span is 4, and 10 values give 6 patterns. The product is
  // taken in 64 bits to keep it from overflowing an int.
  const int64_t span = how.ordinal > 0 ? int64_t{how.ordinal - 1} * how.delay : 0;
  ValueCollector collector(options.maxLength() + span, !file.regular(), options.skipMissing,
                           options.decimalComma);
  MissingValues missing(options);
  const auto add = [&](std::string_view text, int64_t line) {
    // Missing labels are tested first, because a label such as NA would be a fatal non-number to
    // the collector. The position 0 is not used further: no segments are built here, only the
    // count of dropped values is read.
    return missing.Drop(text, line, 0) || collector.Add(text, line);
  };
  int64_t dropped = 0;
  if (!options.column.empty()) {
    ColumnRead read;
    ForEachColumnField(file, ColumnOf(options), &read, add);
    dropped += read.dropped;
  } else {
    ForEachToken(file, add, TokenSyntax{.decimalComma = options.decimalComma, .numbers = true});
  }
  // Fatal when there are too many values. It moves the list out of the collector, whose counters
  // are still read below.
  std::vector<double> values = collector.Take();
  // Equal values ranked by chance: their ranks, which have no ties, are
  // coded instead of them (the weights of -x keep the values themselves).
  std::vector<double> ranks;
  // The default seed makes runs without a given seed break ties alike.
  if (options.randomTies) ranks = RanksBreakingTies(values, options.seed.value_or(kDefaultSeed));
  if (how.ordinal > 0 && collector.inexactIntegers() > 0) {
    notes.InexactIntegers(collector.inexactIntegers(), collector.firstInexactLine());
  }
  SymbolizationReport report;
  SymbolizeValues(options.randomTies ? ranks : values, how, options.maxLength(), seq, tokens,
                  &report);
  // Three separate tallies that do not overlap: fields the column reader dropped, numbers that
  // were not finite, and labels read as missing.
  dropped += collector.dropped() + missing.dropped();
  *missingValues = dropped;
  // Must come before the move below, which empties `values`.
  notes.Symbolized(values.size(), dropped, how, report);
  // The surrogates of ordinal patterns are the values shuffled (their ties
  // broken already, under -ties random), and -x weighs the windows by them.
  if (how.ordinal > 0 && (options.shuffles > 0 || options.extended)) {
    kept->amplitudes = std::move(values);
    kept->ranks = std::move(ranks);
  }
  return report;
}

// The bases serve directly as codes, so no token table is built and the series are not labelled.
// Names, bases and segments are moved out of the records rather than copied.
std::vector<SeriesInput> FastaSeries(const RunOptions& options, DataFile& file,
                                     ReadNotes& notes) {
  notes.Reading(ReadNotes::Step::kFasta);
  std::vector<FastaRecord> records = GetFastaData(file, options.maxLength());
  std::vector<SeriesInput> series;
  series.reserve(records.size());
  int64_t dropped = 0;
  for (FastaRecord& record : records) {
    SeriesInput& in = series.emplace_back();
    in.name = std::move(record.name);
    in.seq.codes = std::move(record.bases);
    // Counted after the move, from the codes in their new place. A record that lacks some of the
    // bases gets a count below four.
    in.seq.K = DistinctCodes(in.seq.View());
    in.segments = std::move(record.segments);
    in.dropped = record.dropped;
    dropped += record.dropped;
  }
  notes.Records(series.size(), dropped);
  return series;
}

// Codes the whole table with one coder, notes the group of each row, then deals the codes out to
// the groups. A label therefore has the same state number in every group; each series' own tokens
// and counts are worked out at the end.
std::vector<SeriesInput> GroupedSeries(const RunOptions& options, DataFile& file,
                                       ReadNotes& notes) {
  notes.Reading(ReadNotes::Step::kGrouped);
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
                        // The group's number is the count of names before this one is added, so
                        // groups are numbered from 0 by first appearance. An id already known
                        // keeps its number.
                        auto [it, fresh] = groupOf.emplace(std::string(group),
                                                           static_cast<int>(groupNames.size()));
                        if (fresh) {
                          // An input that is not a regular file may never end, so the number of
                          // groups is capped while reading.
                          if (!file.regular() &&
                              groupNames.size() >= static_cast<size_t>(kMaxStreamedSeries)) {
                            ThrowTooManyStreamedSeries("groups");
                          }
                          groupNames.emplace_back(group);
                        }
                        // One entry per row, in step with the coder's codes: the dealing loop
                        // below pairs the two by index.
                        rowGroup.push_back(it->second);
                        return coder.Add(text, line);
                      });
  coder.Finish();
  notes.ColumnDone(read, options.by, groupNames.size());
  std::vector<SeriesInput> series(groupNames.size());
  // One table of names for all: each series holds only its own codes and
  // the states it has, so memory follows the table, not ids x states.
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(states.size());
  for (const TokenState& state : states) names->push_back(state.token);
  for (size_t g = 0; g < series.size(); ++g) {
    series[g].name = groupNames[g];
    // Taken from the table, not from the group's own number of states: the codes are copied as
    // they stand, so even a group with two labels holds state numbers if the table does.
    series[g].seq.manyStates = all.manyStates;
    // The codes are the whole table's: its names, not the series' own
    // table of states, tell what each is.
    series[g].stateNames = names;
    series[g].labelled = true;
  }
  // Rows are dealt in table order, which keeps each group's own order. Rows (a, x), (b, y), (a, x)
  // coded A, B, A give "AA" to group a and "B" to group b.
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
    // The length limit holds for each group by itself, whereas the coder above only held the table
    // to its larger limit.
    if (in.seq.N() > options.maxLength()) {
      ThrowListTooLong(options.maxLength(), in.seq.N(), false);
    }
    const auto see = [&](size_t state) {
      if (count[state]++ == 0) seen.push_back(state);
    };
    if (all.manyStates) {
      for (const char16_t state : in.seq.states) see(state);
    } else {
      // A letter's place in the alphabet is its state number, so both forms of code count into the
      // same slots.
      for (const char code : in.seq.codes) see(kCodeAlphabet.find(code));
    }
    std::sort(seen.begin(), seen.end());
    in.tokens.reserve(seen.size());
    for (const size_t k : seen) {
      // A copy, since other groups may hold the same state. Its count over the table is replaced
      // by the count in this series: a label met 5 times in all and twice here gets 2.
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

// Returns the listed paths in order, without opening them. Blank lines and lines that start with
// '#' are skipped, and white space around a path is removed.
std::vector<std::string> ManifestPaths(const RunOptions& options, DataFile& file) {
  std::vector<std::string> paths;
  // Kept outside the chunk callback, because a chunk may end in the middle of a line.
  std::string line;
  int64_t lineNumber = 0;
  const auto endLine = [&] {
    // Skipped lines count too, so that the number in an error is the line's place in the file.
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
        // Tested after each byte, so that an input without line ends cannot grow the buffer past
        // the limit.
        if (line.size() > kMaxManifestLine) {
          ThrowFatal("Line of the manifest too long: ",
                     "more than " + std::to_string(kMaxManifestLine) + " bytes.");
        }
      }
    }
  });
  // The last line may have no line end. After a final newline the buffer is empty and this call
  // adds nothing.
  endLine();
  const std::string& list = options.dataFile;
  const size_t slash = list.rfind('/');
  // Relative paths are taken from the manifest's folder: "b.txt" listed in "data/list.txt" becomes
  // "data/b.txt". With a list from standard input, or one named without a slash, they are left as
  // written.
  const std::string folder =
      options.fromStandardInput() || slash == std::string::npos ? "" : list.substr(0, slash + 1);
  for (std::string& path : paths) {
    if (path[0] != '/') path = folder + path;
  }
  return paths;
}

// Joins the series in order. Letters are appended as they are; labelled codes are renumbered,
// since the same number may stand for different labels in two series. `labelled` must fit how the
// series were read, because it chooses between the two.
SeriesInput PoolSeries(std::vector<SeriesInput>&& series, bool labelled) {
  SeriesInput pooled;
  pooled.name = "pooled";
  for (SeriesInput& in : series) {
    pooled.dropped += in.dropped;
    pooled.missing += in.missing;
    const size_t before = pooled.segments.size();
    if (in.segments.empty()) {
      // An undivided series becomes one segment, which keeps the seam to its neighbours. Segments
      // {2, 3} followed by an undivided series of 4 give {2, 3, 4}, with group sizes {2, 1}.
      pooled.segments.push_back(in.seq.N());
    } else {
      pooled.segments.insert(pooled.segments.end(), in.segments.begin(), in.segments.end());
    }
    // The series' segments that hold codes (the empty ones are dropped).
    int held = 0;
    for (size_t i = before; i < pooled.segments.size(); ++i) held += pooled.segments[i] > 0 ? 1 : 0;
    pooled.segmentGroups.push_back(held);
    // A maximum and not a sum, because series read with the same options share the same m!
    // possible patterns.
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
    // Only the table met last is compared, which suffices when sharing series stand next to each
    // other. The null test matters: series without a shared table must each get a mapping of their
    // own.
    if (in.stateNames != nullptr && in.stateNames.get() == sharedNames) {
      mappingOf[s] = mappings.size() - 1;
      continue;
    }
    sharedNames = in.stateNames.get();
    mappingOf[s] = mappings.size();
    std::vector<size_t>& mapping = mappings.emplace_back();
    // With a shared table the codes are places in that table, not in the series' own shorter token
    // list, so the mapping must cover the whole table.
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
        // Only the name is carried over; the code is set and the occurrences are counted afresh
        // below.
        TokenState state;
        state.token = name;
        states.push_back(state);
      }
      mapping[k] = it->second;
    }
  }
  // The pooled order of first appearance follows the series' own.
  std::vector<size_t> order(states.size(), SIZE_MAX);
  // A second renumbering, by first appearance in the pooled codes. If a table's rows are (g1, x),
  // (g2, y), (g1, z), its order is x, y, z, but g1 followed by g2 reads x, z, y, so z becomes 1
  // and y becomes 2.
  size_t next = 0;
  // Held as plain numbers for now, because only the final count of states tells whether letters
  // can code them.
  std::vector<uint32_t> pooledStates;
  for (size_t s = 0; s < series.size(); ++s) {
    const CodeSequence& seq = series[s].seq;
    for (int i = 0; i < seq.N(); ++i) {
      const size_t local = seq.manyStates ? seq.states[static_cast<size_t>(i)]
                                          : kCodeAlphabet.find(seq.codes[static_cast<size_t>(i)]);
      // From the series' own number to the number of its name, then to its place by first
      // appearance. The reference lets the next line fill that place in.
      size_t& at = order[mappings[mappingOf[s]][local]];
      if (at == SIZE_MAX) at = next++;
      pooledStates.push_back(static_cast<uint32_t>(at));
    }
  }
  // Sized by the states actually met, so a name that no code uses is left out.
  std::vector<TokenState> ordered(next);
  for (size_t k = 0; k < states.size(); ++k) {
    if (order[k] != SIZE_MAX) ordered[order[k]] = states[k];
  }
  states = std::move(ordered);
  pooled.seq.K = static_cast<int>(states.size());
  // Series that each fit in letters may not fit together: two with 30 labels each and none in
  // common need 60 codes, more than the 52 letters.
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

}  // namespace

// The reason is left out when the file does not exist, as the caller's "not found" already says
// so; other failures, such as a denied permission, are spelled out.
std::string NotOpenedDetail(const std::string& name, const DataFile& file) {
  std::string detail = Printable(name);
  if (file.error() != ENOENT) detail += std::string(" (") + std::strerror(file.error()) + ")";
  return detail;
}

// Measured values count as labels, because their patterns and bins are named states.
bool ReadsLabels(const RunOptions& options) {
  return options.tokens || !options.column.empty() || options.measured();
}

// Measured values are tested first, since they may come from a column too; the column then only
// tells where the numbers are.
void ReadSeries(const RunOptions& options, DataFile& file, SeriesInput* in, ReadNotes& notes) {
  in->labelled = ReadsLabels(options);
  CodeSequence& seq = in->seq;
  std::vector<TokenState>& tokens = in->tokens;
  if (options.measured()) {
    in->symbolized =
        ReadMeasuredValues(options, file, &seq, &tokens, &in->values, notes, &in->missing);
    notes.States(tokens, seq.N());
  } else if (!options.column.empty() || options.tokens) {
    // Labels, from a column or as tokens, each coded unless missing.
    MissingValues missing(options);
    TokenCoder coder(options.maxLength(), !file.regular(), &seq, &tokens);
    // Codes kept so far: the position at which a dropped value ends a segment.
    int64_t codes = 0;
    // A dropped value returns true so that reading goes on; otherwise the coder decides whether to
    // continue.
    const auto add = [&](std::string_view text, int64_t line) {
      if (missing.Drop(text, line, codes)) return true;
      ++codes;
      return coder.Add(text, line);
    };
    ColumnRead read;
    if (!options.column.empty()) {
      ColumnChoice choice = ColumnOf(options);
      // Fields that the column reader drops itself never reach `add`, so this callback records
      // their gaps. They are not in the count of `missing`, which is why `read.dropped` is added
      // below.
      choice.dropped = [&] { missing.Gap(codes); };
      notes.Reading(ReadNotes::Step::kColumn);
      ForEachColumnField(file, choice, &read, add);
    } else {
      notes.Reading(ReadNotes::Step::kTokens);
      ForEachToken(file, add);
    }
    coder.Finish();
    // Needs the final length to close the last segment, so it follows the end of coding.
    in->segments = missing.Segments(seq.N());
    in->missing = missing.dropped() + read.dropped;
    if (!options.column.empty()) notes.ColumnDone(read, "", 1);
    notes.Missing(missing.dropped(), read.dropped, in->segments.size());
    notes.States(tokens, seq.N());
  } else {
    notes.Reading(ReadNotes::Step::kLetters);
    // Declared outside the try block, so that what the reader noted about the data is still there
    // to choose a hint when it throws.
    IgnoredBytes ignored;
    try {
      GetSimpleData(file, options.maxLength(), &seq, &ignored);
    } catch (FatalError& error) {
      // Only a letters file is held to the limit without -max.
      if (error.message() == kListTooLongMessage && options.maxListLength == 0) {
        error.WithHint(ignored.looksFasta
                           ? "the data look like FASTA records: read them with " +
                                 Mention("-fasta") + "."
                       : ignored.looksTable
                           ? "the data look like a table: read one of its columns with " +
                                 Mention("-column NAME") + " (or its number)."
                           : Mention("-max N") + " lets a letters file hold up to N codes (at most " +
                                 std::to_string(kLongestSeries) +
                                 "); the other readers take any length.");
      }
      // Rethrows the same exception object, with the hint if one was added.
      throw;
    }
    if (ignored.count > 0) notes.Ignored(ignored);
  }
}

// FASTA records and groups are read in full here, as one file holds them all. For a manifest only
// the paths are read, and each listed file is opened when its series is taken.
ManySeries::ManySeries(const RunOptions& options, DataFile& file, ReadNotes& notes)
    : options_(options), notes_(notes) {
  if (options.fasta) {
    series_ = FastaSeries(options, file, notes);
  } else if (!options.by.empty()) {
    series_ = GroupedSeries(options, file, notes);
  } else {
    paths_ = ManifestPaths(options, file);
  }
}

SeriesInput ManySeries::Take(size_t i) {
  // Leaves an empty series in its place, so a series can be taken only once. A listed file is
  // instead read anew at each call.
  if (paths_.empty()) return std::exchange(series_[i], SeriesInput());
  SeriesInput in;
  const std::string& path = paths_[i];
  DataFile listed;
  // Not the command line's fault: no usage line.
  if (!listed.Open(path)) ThrowFatal("Listed data file not found: ", NotOpenedDetail(path, listed));
  in.name = path;
  in.file = path;
  ReadSeries(options_, listed, &in, notes_);
  return in;
}

SeriesInput ManySeries::Pool() {
  // Does nothing for FASTA or grouped data, whose series are already held.
  for (size_t i = 0; i < paths_.size(); ++i) series_.push_back(Take(i));
  int64_t total = 0;
  // Each series may be within the limit while their sum is not. The sum is taken in 64 bits and
  // checked before anything is joined.
  for (const SeriesInput& in : series_) total += in.seq.N();
  if (total > options_.maxLength()) ThrowListTooLong(options_.maxLength(), total, false);
  // Bins are named by their ranges, and the edges come from each series' own values. "[0,1)" of
  // one series and "[0,2)" of another stay separate states in the pool, so the number of bins can
  // grow well past -bins.
  if (options_.bins > 0 && series_.size() > 1) {
    size_t bins = 0;
    for (const SeriesInput& in : series_) bins += in.tokens.size();
    notes_.PoolingBins(series_.size(), bins);
  }
  SeriesInput pooled = PoolSeries(std::move(series_), ReadsLabels(options_));
  pooled.labelled = ReadsLabels(options_);
  return pooled;
}

// Reads several columns of each record side by side, so that the lists of a member stay aligned. A
// member is a stretch of one group's records with no dropped record in between, and a group may
// have several.
CoupledInput ReadCoupled(const RunOptions& options, DataFile& file, ReadNotes& notes) {
  notes.Reading(ReadNotes::Step::kColumn);
  ColumnChoice choice = ColumnOf(options);
  const auto other = [](const std::string& text) {
    ColumnChoice::Other o;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
      o.number = std::stoi(text);
    } else {
      o.name = text;
    }
    return o;
  };
  CoupledInput in;
  in.target = options.column;
  in.source = options.transferSource;
  in.given = options.given;
  in.other = options.mutualOther;
  // The fields of a record: the target, then each column asked for.
  enum Field { kSource, kGiven, kOther, kBy };
  // -1 marks a column that was not asked for.
  std::vector<int> at(4, -1);
  const auto add = [&](Field f, const std::string& name) {
    if (name.empty()) return;
    // One more than its place among the others, because field 0 of a record is the target.
    at[f] = static_cast<int>(choice.others.size()) + 1;
    choice.others.push_back(other(name));
  };
  add(kSource, options.transferSource);
  add(kGiven, options.given);
  add(kOther, options.mutualOther);
  add(kBy, options.by);
  // A dropped record parts every series there: the next record of each
  // starts a member of its own.
  std::vector<bool> parted;
  // Marks the groups seen so far; a group that first appears later starts out marked anyway.
  choice.dropped = [&in, &parted] {
    ++in.dropped;
    parted.assign(parted.size(), true);
  };
  // Each column's states by first appearance, at most kMaxStates of each.
  std::vector<std::unordered_map<std::string, uint32_t>> numbers(5);
  // In the order of Field, with the target last at index 4, so that one index finds both a
  // column's table and its option name.
  const char* names[] = {"-te", "-given", "-mi", "-by", "-column"};
  std::unordered_map<std::string, size_t> groups;
  std::vector<size_t> memberOf;  // each group's member being read
  const bool transfer = at[kSource] >= 0, mutual = at[kOther] >= 0;
  ColumnRead read;
  const auto number = [&](size_t column, std::string_view text, int64_t line) {
    auto& table = numbers[column];
    // The size is read before the label goes in, so labels are numbered 0, 1, 2 and on. The tables
    // are not reset between groups, so a label has one number throughout its column.
    const auto [it, fresh] = table.emplace(std::string(text), static_cast<uint32_t>(table.size()));
    if (fresh && table.size() > static_cast<size_t>(kMaxStates)) {
      ThrowFatal("Maximum number of distinct tokens exceeded:  ",
                 "Max = " + std::to_string(kMaxStates) + ", in the column of " +
                     Mention(names[column]) + " on line " + std::to_string(line) + ".");
    }
    return it->second;
  };
  ForEachRecordFields(file, choice, &read, [&](std::span<const std::string_view> fields, int64_t line) {
    // Without -by the records all belong to one group.
    const std::string id = at[kBy] >= 0 ? std::string(fields[static_cast<size_t>(at[kBy])]) : "";
    const auto [group, fresh] = groups.emplace(id, groups.size());
    if (fresh) {
      memberOf.push_back(0);
      parted.push_back(true);
    }
    const size_t g = group->second;
    // Records a, a, b, then a dropped one, then a, b give four members, named a, b, a, b, with 2,
    // 1, 1 and 1 records.
    if (parted[g]) {
      parted[g] = false;
      // The names and the lists in use grow together, so this one index serves both `series` and
      // `mutual`.
      memberOf[g] = in.names.size();
      in.names.push_back(id);
      if (transfer) in.series.emplace_back();
      if (mutual) in.mutual.emplace_back();
    }
    // Numbered once per record and shared by both analyses.
    const uint32_t target = number(4, fields[0], line);
    if (transfer) {
      CoupledSeries& s = in.series[memberOf[g]];
      s.target.push_back(target);
      s.source.push_back(number(kSource, fields[static_cast<size_t>(at[kSource])], line));
      if (at[kGiven] >= 0) s.given.push_back(number(kGiven, fields[static_cast<size_t>(at[kGiven])], line));
    }
    if (mutual) {
      CoupledSeries& s = in.mutual[memberOf[g]];
      s.target.push_back(target);
      s.source.push_back(number(kOther, fields[static_cast<size_t>(at[kOther])], line));
    }
    ++in.records;
    // Counts the records of all groups together, and stops while reading, so that an endless input
    // ends here too.
    if (in.records > options.maxLength()) ThrowListTooLong(options.maxLength(), in.records, true);
    return true;
  });
  // Distinct groups, which may be fewer than the members in `names`.
  in.groups = groups.size();
  return in;
}

}  // namespace mirvo
