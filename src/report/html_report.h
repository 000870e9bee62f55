// The results of one run as a self-contained HTML page (-html FILE): the
// series, the tables and notes of the text report, and the entropy curves
// and order criteria drawn as inline SVG, with nothing fetched from
// anywhere and no script.
#ifndef MIRVO_REPORT_HTML_REPORT_H_
#define MIRVO_REPORT_HTML_REPORT_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_writer.h"

namespace mirvo {

// The page's file, opened (created where it is new) before any input is
// read, so that a path that cannot be written ends the run before a long
// analysis rather than after it, and refused where it is one of the run's
// inputs, which writing the page would destroy. Nothing is truncated until
// the page is written; a file created here and never written is removed.
// Every failure is fatal ("Cannot write the HTML report: ").
class HtmlFile {
 public:
  explicit HtmlFile(std::string path);
  HtmlFile(const HtmlFile&) = delete;
  HtmlFile& operator=(const HtmlFile&) = delete;
  ~HtmlFile();

  // Fatal if the open descriptor `fd` (the data file, standard input) is
  // the page's file; -1 (bytes in memory) is never.
  void RefuseInput(int fd) const;
  // Fatal if `path` (a file listed to be read) names the page's file.
  void RefuseInput(const std::string& path) const;
  // Replaces the file's contents by `page`.
  void Write(std::string_view page);

 private:
  [[noreturn]] void Fail(int error, std::string_view why = {}) const;
  bool Same(const struct stat& other) const;

  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool written_ = false;
  bool regular_ = false;  // a file to truncate, not a device
  uint64_t device_ = 0, inode_ = 0;
};

// Passes every result on to `inner` (the report the run writes anyway, so
// that standard output is what it would be without the page) and writes
// the page to `file` once the final rows are in.
class HtmlReport : public ReportWriter {
 public:
  HtmlReport(ReportWriter* inner, const RunInfo& info, HtmlFile* file);
  void Partial(const PatternList& list, const PatternText& text) override;
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override;
  void NothingToDo(const FinalExtras& extras) override;

 private:
  void WritePage(const std::vector<FinalStatsRecord>& finals, bool cnz,
                 const FinalExtras& extras);

  ReportWriter* inner_;
  // What the page says of the run, copied: the info's views outlive it only
  // as long as the run's own records.
  std::string dataFile_;
  int N_ = 0, K_ = 0;
  std::vector<TokenState> tokens_;
  HtmlFile* file_;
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
