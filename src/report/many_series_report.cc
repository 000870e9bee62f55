/*
 * Frames the results of several series as one JSON array or CSV table: the constructor opens the
 * array, Series has to precede each series' results with i counting from 0, and End closes it
 * once.
 */
#include "report/many_series_report.h"

#include <utility>

#include "analysis/extended_stats.h"
#include "analysis/surrogates.h"

namespace mirvo {

ManySeriesReport::ManySeriesReport(const RunOptions& options, Output& out, bool framed)
    : options_(options), out_(out), framed_(framed), csv_(out) {
  if (options_.json && framed_) out_.Write("{\"results\":[\n");
}

void ManySeriesReport::Series(size_t i, std::string name) {
  csv_.SetSeries(std::move(name));
  // JSON allows no comma before the first element.
  if (options_.json && framed_ && i > 0) out_.Char(',');
}

void ManySeriesReport::End(size_t count) {
  if (count == 0 && options_.csv && framed_) {
    // No series: the table still has its head, so that it reads as one.
    ExtendedStats extended;
    // These stay empty: which pointers are set tells the writer which columns the head needs.
    SurrogateTests surrogates;
    BootstrapLimits bootstrap;
    FinalExtras extras;
    if (options_.extended) extras.extended = &extended;
    if (options_.shuffles > 0) extras.surrogates = &surrogates;
    if (options_.bootstraps > 0) extras.bootstrap = &bootstrap;
    csv_.SetSeries("");
    csv_.NothingToDo(extras);
  }
  if (options_.json && framed_) out_.Write("]}\n");
}

}  // namespace mirvo
