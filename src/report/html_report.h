// The results of one run as a self-contained HTML page (-html FILE): the
// series, the tables and notes of the text report, and the entropy curves
// and order criteria drawn as inline SVG, with nothing fetched from
// anywhere and no script.
#ifndef MIRVO_REPORT_HTML_REPORT_H_
#define MIRVO_REPORT_HTML_REPORT_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_writer.h"

namespace mirvo {

// Passes every result on to `inner` (the report the run writes anyway, so
// that standard output is what it would be without the page) and writes
// the page to `path` once the final rows are in. A page that cannot be
// written is fatal ("Cannot write the HTML report: ").
class HtmlReport : public ReportWriter {
 public:
  HtmlReport(ReportWriter* inner, const RunInfo& info, std::string path);
  void Partial(const PatternList& list, const PatternText& text) override;
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override;
  void NothingToDo(const FinalExtras& extras) override;

 private:
  void WritePage(const std::vector<FinalStatsRecord>& finals, bool cnz,
                 const FinalExtras& extras) const;

  ReportWriter* inner_;
  // What the page says of the run, copied: the info's views outlive it only
  // as long as the run's own records.
  std::string dataFile_;
  int N_ = 0, K_ = 0;
  std::vector<TokenState> tokens_;
  std::string path_;
};

// `text` with &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view text);

// The page itself, for a writer and for tests: the run's results as they
// stand when Final is called.
std::string HtmlPage(std::string_view dataFile, int N, int K, std::span<const TokenState> tokens,
                     const std::vector<FinalStatsRecord>& finals, bool cnz,
                     const FinalExtras& extras);

}  // namespace mirvo

#endif  // MIRVO_REPORT_HTML_REPORT_H_
