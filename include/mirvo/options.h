// What one analysis run is asked to do: the data file and the options of
// the command line, exactly as given.
#ifndef MIRVO_OPTIONS_H_
#define MIRVO_OPTIONS_H_

#include <string>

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

  bool aggregated() const { return Ar || Ae || Az || Ao; }
  bool operator==(const RunOptions&) const = default;
};

}  // namespace mirvo

#endif  // MIRVO_OPTIONS_H_
