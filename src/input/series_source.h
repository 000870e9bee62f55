// The series a run reads, as the options say: one series from a data file
// (letters, tokens, a column, measured values turned into states), or many
// (the records of a FASTA file, the groups of an id column, the files of a
// manifest), one at a time or pooled into one. Every front door reads
// through here, so a new input format is one reader and its entry.
#ifndef MIRVO_INPUT_SERIES_SOURCE_H_
#define MIRVO_INPUT_SERIES_SOURCE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/code_sequence.h"
#include "input/coupled_series.h"
#include "input/data_file.h"
#include "input/measured_values.h"
#include "input/simple_data.h"
#include "input/table_data.h"
#include "input/token_state.h"
#include "mirvo/options.h"

namespace mirvo {

// The measured values of an ordinal series, kept where the analysis needs
// them: the values, and (-ties random) the ranks whose patterns were coded.
struct MeasuredValues {
  std::vector<double> amplitudes;
  std::vector<double> ranks;
  std::span<const double> coded() const { return ranks.empty() ? amplitudes : ranks; }
};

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
  // A pool of series: how many of its segments (those that hold codes)
  // each series gave, in order; empty otherwise.
  std::vector<int> segmentGroups;
  int64_t dropped = 0;
  MeasuredValues values;  // of an ordinal series, where surrogates or -x need them
  std::string file;  // the file it was read from, where not the data file
  // Its states have names of their own (tokens, a column's labels, the
  // patterns or bins of measured values), kept in `tokens`; not letters
  // that are their own names.
  bool labelled = false;
  // Values missing and dropped (empty fields, -na labels, under -missing
  // skip or split).
  int64_t missing = 0;
};

// What the readers say as they go, for whoever shows it (the program's
// progress lines and warnings). Each is called when its step happens, so
// what is shown of a run comes before the error that ends it.
class ReadNotes {
 public:
  enum class Step { kLetters, kTokens, kColumn, kMeasured, kFasta, kGrouped };
  virtual ~ReadNotes() = default;
  // A reader starts on the data.
  virtual void Reading(Step) {}
  // Letters: bytes that were neither letters nor white space.
  virtual void Ignored(const IgnoredBytes&) {}
  // A column was read (of `groups` series by the id column `by`, or of one
  // series when `by` is empty).
  virtual void ColumnDone(const ColumnRead&, std::string_view /*by*/, size_t /*groups*/) {}
  // Measured values: integers a double cannot hold exactly (ordinal only).
  virtual void InexactIntegers(int64_t /*count*/, int64_t /*firstLine*/) {}
  // Measured values turned into states: how many, how many dropped.
  virtual void Symbolized(size_t /*values*/, int64_t /*dropped*/, const Symbolization&,
                          const SymbolizationReport&) {}
  // Labels read as missing (-na) and empty fields were dropped; under
  // -missing split the series is `segments` segments (0: one).
  virtual void Missing(int64_t /*labels*/, int64_t /*empty*/, size_t /*segments*/) {}
  // A labelled series' states, with their counts.
  virtual void States(std::span<const TokenState>, int64_t /*N*/) {}
  // A FASTA file's records were read.
  virtual void Records(size_t /*records*/, int64_t /*dropped*/) {}
  // Series binned each by its own values are about to be pooled by their
  // bins' names.
  virtual void PoolingBins(size_t /*series*/, size_t /*bins*/) {}
};

// The detail of an error for a file that could not be opened: its name,
// and the system's reason where that is not a missing file.
std::string NotOpenedDetail(const std::string& name, const DataFile& file);

// Whether the options read labelled states (see SeriesInput::labelled).
bool ReadsLabels(const RunOptions& options);

// Reads one series from `file` as the options say.
void ReadSeries(const RunOptions& options, DataFile& file, SeriesInput* in, ReadNotes& notes);

// The columns of -te (the target of -column, the source, and -given's) or
// -mi (the column's and the other's) at the same times, each column's
// states numbered by first appearance apart from the others', grouped into
// the series of -by (in order of first appearance) or one series.
// Under -missing skip a dropped record ends a segment: the records on
// either side of it are no neighbours in time, so each series is the
// segments of its records between dropped ones, each a member.
struct CoupledInput {
  std::string target, source, given, other;  // the columns as the options name them
  std::vector<std::string> names;  // each member's id under -by, else empty
  // -te: target, source and given; -mi: target and the other column as
  // the source. Members alike in both.
  std::vector<CoupledSeries> series, mutual;
  size_t groups = 0;    // the series (ids of -by; 1 without it)
  int64_t records = 0;  // the records read
  int64_t dropped = 0;  // records with a field missing, under -missing skip
};
CoupledInput ReadCoupled(const RunOptions& options, DataFile& file, ReadNotes& notes);

// The many series of -fasta, -by and -manifest. FASTA records and the
// groups of a table are read when it is made; a manifest's files each when
// it is taken (or all, when pooled), so that one series is in memory at a
// time.
class ManySeries {
 public:
  ManySeries(const RunOptions& options, DataFile& file, ReadNotes& notes);

  size_t size() const { return paths_.empty() ? series_.size() : paths_.size(); }
  // A manifest's paths, relative to the list's folder resolved; else empty.
  const std::vector<std::string>& paths() const { return paths_; }
  // Series i's name: the record's name, the group's id, or the path.
  const std::string& Name(size_t i) const { return paths_.empty() ? series_[i].name : paths_[i]; }
  // Series i, read now if it is a listed file. Each is taken once.
  SeriesInput Take(size_t i);
  // Every series as one: the states by their names in order of first
  // appearance over all (letters while there are at most 52), each series
  // its segments. The total length is held to the options' limit.
  SeriesInput Pool();

 private:
  const RunOptions& options_;
  ReadNotes& notes_;
  std::vector<SeriesInput> series_;
  std::vector<std::string> paths_;
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_SERIES_SOURCE_H_
