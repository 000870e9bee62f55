// The framing of many series' results in one output: the JSON document's
// array of results, and the CSV table of many that keeps its head when no
// series came. Each series' own report writes inside it.
#ifndef MIRVO_REPORT_MANY_SERIES_REPORT_H_
#define MIRVO_REPORT_MANY_SERIES_REPORT_H_

#include <cstddef>
#include <string>

#include "base/output.h"
#include "mirvo/options.h"
#include "report/report_writer.h"

namespace mirvo {

class ManySeriesReport {
 public:
  // `framed`: the run writes its own document (not a caller's writer).
  ManySeriesReport(const RunOptions& options, Output& out, bool framed);
  // The shared CSV table, whose rows the series' reports write.
  CsvReport& csv() { return csv_; }
  // Before series i (from 0), named `name`.
  void Series(size_t i, std::string name);
  // After the last series; `count` of them came.
  void End(size_t count);

 private:
  const RunOptions& options_;
  Output& out_;
  bool framed_;
  CsvReport csv_;
};

}  // namespace mirvo

#endif  // MIRVO_REPORT_MANY_SERIES_REPORT_H_
