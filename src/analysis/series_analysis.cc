#include "analysis/series_analysis.h"

#include <new>

#include "analysis/pattern_stats.h"
#include "analysis/pattern_table.h"
#include "base/error.h"

namespace mirvo {

std::vector<FinalStatsRecord> AnalyseSeries(std::string_view codes, int K, int c,
                                            const LengthDone& done) {
  const int N = static_cast<int>(codes.size());
  std::vector<FinalStatsRecord> finals;
  try {
    finals.reserve(static_cast<size_t>(c));
    PatternList list;
    list.records.reserve(codes.size());
    ProbTable probTable{};
    PatternCounter counter(codes);
    for (int C = 1; C <= c; ++C) {
      CountPatterns(counter, &list);
      MarkRecurrences(counter, &list);
      SortList(&list);
      CalcInitStats(&list, codes, N, K, &probTable);
      finals.push_back(CalcFinalStats(list, N));
      if (done) done(list, finals.back());
    }
  } catch (const std::bad_alloc&) {
    ThrowFatal("malloc out memory in CountPatterns.", "");
  }
  return finals;
}

}  // namespace mirvo
