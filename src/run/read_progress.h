// What the readers of a run say, as the program's progress lines on the
// report's output and its warnings on standard error: the text of every
// note a series source gives.
#ifndef MIRVO_RUN_READ_PROGRESS_H_
#define MIRVO_RUN_READ_PROGRESS_H_

#include <span>
#include <string>
#include <string_view>

#include "base/output.h"
#include "input/series_source.h"
#include "mirvo/options.h"

namespace mirvo {

class ReadProgress : public ReadNotes {
 public:
  // Lines go to `progress`; a warning replaces `*warning`, which the run
  // writes once it has ended well.
  ReadProgress(const RunOptions& options, Output& progress, std::string* warning)
      : options_(options), progress_(&progress), warning_(warning) {}
  // From now on the lines go to `progress` and a warning to `*warning`:
  // the place of the series read next, when series are written later.
  void Redirect(Output& progress, std::string* warning) {
    progress_ = &progress;
    warning_ = warning;
  }

  void Reading(Step step) override;
  void Ignored(const IgnoredBytes& ignored) override;
  void ColumnDone(const ColumnRead& read, std::string_view by, size_t groups) override;
  void InexactIntegers(int64_t count, int64_t firstLine) override;
  void Symbolized(size_t values, int64_t dropped, const Symbolization& how,
                  const SymbolizationReport& report) override;
  void Missing(int64_t labels, int64_t empty, size_t segments) override;
  void States(std::span<const TokenState> states, int64_t N) override;
  void Records(size_t records, int64_t dropped) override;
  void PoolingBins(size_t series, size_t bins) override;

 private:
  const RunOptions& options_;
  Output* progress_;
  std::string* warning_;
};

}  // namespace mirvo

#endif  // MIRVO_RUN_READ_PROGRESS_H_
