// The forms the statistics can be written in: the text report, a CSV table
// of the final statistics, or one JSON document with everything.
#ifndef MIRVO_REPORT_REPORT_WRITER_H_
#define MIRVO_REPORT_REPORT_WRITER_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/line_entropy.h"
#include "analysis/markov_order.h"
#include "analysis/pattern_list.h"
#include "input/code_sequence.h"
#include "analysis/chain_bootstrap.h"
#include "analysis/surrogates.h"
#include "base/output.h"
#include "input/line_node.h"
#include "input/token_state.h"
#include "mirvo/options.h"

namespace mirvo {

// What a run adds to the final rows under its inference options; null
// where an option was not given.
struct FinalExtras {
  const ExtendedStats* extended = nullptr;      // -x: one record per final row
  const MarkovOrderSelection* order = nullptr;  // -order
  const SurrogateTests* surrogates = nullptr;   // -shuffle: one row per shown final row
  const BootstrapLimits* bootstrap = nullptr;   // -bootstrap: one row per shown final row
  // The codes are ordinal patterns (-ordinal): overlapping patterns share
  // values, so chi^2 and the chains of -order, which take the patterns as
  // independent codes, find memory in i.i.d. values; the text says so.
  bool ordinal = false;
};

// Receives the results as the analysis produces them: the partial table of
// each C = 1 .. p in order, then the final rows once.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Partial(const PatternList& list, const PatternText& text) = 0;
  virtual void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
                     const FinalExtras& extras) = 0;
  // The run had nothing to analyse (N <= 1).
  virtual void NothingToDo(const FinalExtras& extras) = 0;
};

// The fixed-format text tables.
class TextReport : public ReportWriter {
 public:
  explicit TextReport(Output& out) : out_(out) {}
  void Partial(const PatternList& list, const PatternText& text) override;
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override;
  void NothingToDo(const FinalExtras&) override {}

 private:
  Output& out_;
};

// RFC 4180 CSV of the final statistics only; under -x with the five
// extended columns after them.
class CsvReport : public ReportWriter {
 public:
  explicit CsvReport(Output& out) : out_(out) {}
  void Partial(const PatternList&, const PatternText&) override {}
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override;
  void NothingToDo(const FinalExtras& extras) override { Final({}, false, extras); }
  // One table for many series: a `series` column first, the head written
  // once, and the rows that follow are those of `name`.
  void SetSeries(std::string name) {
    series_ = std::move(name);
    inSeries_ = true;
  }
  // The head is written already, where this report's rows follow those of
  // another.
  void HeadWritten() { headWritten_ = true; }

 private:
  Output& out_;
  bool inSeries_ = false;
  bool headWritten_ = false;
  std::string series_;
};

// What the JSON document says about the run besides the statistics.
struct RunInfo {
  std::string_view dataFile;
  int N = 0;
  int K = 0;
  int c = 0;
  int p = 0;
  RunOptions options;
  // Aggregated mode only.
  bool aggregated = false;
  std::span<const LineNode> lines;
  int nLines = 0;
  std::optional<LineEntropy> entropy;  // under -Ae
  // A series of labelled states (see SeriesInput::labelled): its states.
  std::span<const TokenState> tokens;
  bool labelled = false;
  int64_t missing = 0;  // values missing and dropped
  // A series of letters (not of numbered states): its codes.
  std::string_view letters;
  // One of many series (-fasta, -by, -manifest): its name, its segments
  // and the bytes of unknown bases it dropped.
  bool inSeries = false;
  std::string_view series;
  int64_t segments = 1;
  int64_t dropped = 0;
};

// One JSON document: the run, the aggregation table, every partial table
// and the final rows; under -x the extended fields on each final row and
// the Lempel-Ziv complexity.
class JsonReport : public ReportWriter {
 public:
  JsonReport(Output& out, const RunInfo& info);
  void Partial(const PatternList& list, const PatternText& text) override;
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override;
  void NothingToDo(const FinalExtras& extras) override { Final({}, false, extras); }

 private:
  Output& out_;
  bool firstPartial_ = true;
};

// The shortest text that reads back as exactly this double.
std::string ShortestDouble(double v);
// A stored statistic as the JSON document writes it: the float it holds,
// or (wide) the double; null for NaN, 1e999 for infinity.
std::string JsonStat(double v, bool wide);
// `text` as an RFC 4180 field: quoted where it holds a comma, a quote or a
// line end.
std::string CsvField(std::string_view text);
// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
// Whether `text` is valid UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace mirvo

#endif  // MIRVO_REPORT_REPORT_WRITER_H_
