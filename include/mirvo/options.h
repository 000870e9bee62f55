// What one analysis run is asked to do: the data file and the options of
// the command line, exactly as given.
#ifndef MIRVO_OPTIONS_H_
#define MIRVO_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mirvo/limits.h"

namespace mirvo {

// Filled once from the command line and never changed afterwards; the
// run derives its limits and modes from it. 0 in c or p means "not given".
struct RunOptions {
  std::string dataFile;
  int numcvalues = 0;   // -c
  int numpartials = 0;  // -p
  bool cnz = false;     // final rows with a non-zero trace only
  bool Ar = false;      // aggregated, ragged lines
  bool Ae = false;      // aggregated, even lines, with the line entropy
  bool Az = false;      // aggregated, lines seen once pooled into 'z'
  bool Ao = false;      // aggregated, stop after the aggregation table
  // -x: the extended statistics beside the final rows, and the Lempel-Ziv
  // complexity of the series.
  bool extended = false;
  // Machine-readable output instead of the text report.
  bool csv = false;
  bool json = false;
  // Every token of the file is one event, every distinct token one state.
  bool tokens = false;
  // -column NAME|N: the states are the fields of one column of a delimited
  // table (empty: not given); -header: with a number, the first record is a
  // header; -sep: ',', '\t' or ';' (0: detected); -missing skip: drop empty
  // fields instead of stopping.
  std::string column;
  bool header = false;
  char separator = 0;
  bool skipMissing = false;
  bool missingGiven = false;
  // -missing split: a missing value is dropped and ends a segment, so that
  // no window bridges it (skipMissing is set too). -na LABEL,...: labels
  // read as missing values.
  bool splitMissing = false;
  std::vector<std::string> na;
  // Measured values turned into states: -ordinal m with -delay d (0 = not
  // given), or -bins n with -binning width (quantile bins otherwise).
  int ordinal = 0;
  int delay = 0;
  int bins = 0;
  bool widthBins = false;
  bool binningGiven = false;
  // -decimal comma: numbers written with a decimal comma ("0,5"); values
  // are then separated by blanks or semicolons, and a table's separator is
  // not the comma.
  bool decimalComma = false;
  bool decimalGiven = false;
  // With -ordinal: -ties random breaks ties between equal values at random
  // (from -seed), not by their order; -amplitude A weighs the mean
  // amplitude against the mean difference in the amplitude-aware
  // permutation entropy of -x (0.5 when not given).
  bool randomTies = false;
  bool tiesGiven = false;
  double amplitudeWeight = 0.5;
  bool amplitudeGiven = false;
  bool measured() const { return ordinal > 0 || bins > 0; }
  // Many series in one run: -fasta, a FASTA file whose records are series
  // and whose unknown bases end segments; -by NAME|N with -column, the
  // records grouped into series by an id column; -manifest, the data file
  // lists one data file per line, each a series. -pool: one analysis of
  // their summed counts instead of one per series.
  bool fasta = false;
  std::string by;
  bool manifest = false;
  bool pool = false;
  bool manySeries() const { return fasta || manifest || !by.empty(); }
  // -html FILE: also write the results as one self-contained HTML page
  // there (empty: not given).
  std::string html;
  // -max: the most codes a series may hold; 0 = not given (kMaxListLength).
  int maxListLength = 0;
  // The caller is not the program's command line but the module: none of
  // its inputs is held to a letters file's limit.
  bool anyLength = false;
  // Messages name options as the module's keywords (missing='skip'), not
  // as the command line writes them.
  bool keywords = false;
  // The program's original input, a letters file or an aggregated file:
  // only it keeps kMaxListLength when -max is not given.
  bool classicInput() const {
    return !anyLength &&
           (aggregated() || (!tokens && column.empty() && !measured() && !manySeries()));
  }
  // The most codes a series may hold: -max, kMaxListLength for the
  // original input, and otherwise as many as counts of 32 bits allow.
  int maxLength() const {
    return maxListLength > 0 ? maxListLength : classicInput() ? kMaxListLength : kLongestSeries;
  }
  // -order K: Markov chains of order 0 .. K; 0 = not given. -skip L: the
  // codes before the first observation, K when not given.
  int markovOrder = 0;
  std::optional<int> skip;
  // -params observed: count the parameters of each order as the transitions
  // seen; by default (-params full) K^k (K - 1).
  bool observedParameters = false;
  bool paramsGiven = false;
  // -shuffle B: B surrogate series; 0 = not given. -seed S, -threads T.
  int shuffles = 0;
  // -keep k: the surrogates keep the count of every (k+1)-pattern; 0 = a
  // plain shuffle. With -bootstrap, the order of the chain fitted (1 when
  // not given).
  int keep = 0;
  bool keepGiven = false;
  // -te NAME|N with -column: the transfer entropy from this column to the
  // column's states; -given NAME|N conditional on a third; -k K the
  // target's history (0 = not given: 1). -mi NAME|N with -column: the
  // lagged mutual information of this column with the column's, for lags
  // 0 .. -lags L (-1 = not given: 0).
  std::string transferSource;
  std::string given;
  int history = 0;
  std::string mutualOther;
  int lags = -1;
  bool coupled() const { return !transferSource.empty() || !mutualOther.empty(); }
  // -bootstrap B: B series drawn from the fitted chain; 0 = not given.
  int bootstraps = 0;
  int bootstrapOrder() const { return keepGiven ? keep : 1; }
  std::optional<uint64_t> seed;
  int threads = 0;  // 0: one per core

  bool aggregated() const { return Ar || Ae || Az || Ao; }
  // The results are read by a machine (CSV, JSON, the module): every
  // statistic is computed in double.
  bool machineValues() const { return csv || json || keywords; }
  bool fromStandardInput() const { return dataFile == "-"; }
  bool operator==(const RunOptions&) const = default;
};

}  // namespace mirvo

#endif  // MIRVO_OPTIONS_H_
