#include "analysis/final_stats.h"

#include <cmath>

namespace mirvo {

FinalStatsRecord CalcFinalStats(const PatternList& list, int N) {
  FinalStatsRecord r;
  const int C = list.length;
  r.C = C;
  for (const PatternNode& node : list.records) r.trM += node.rep == 'y' ? 1 : 0;
  r.Ht = r.trM != 0 ? static_cast<float>(std::log(static_cast<double>(r.trM)) / (C * kLn2)) : -1.0f;
  r.Dl = static_cast<float>(std::exp(static_cast<double>(r.Ht)));
  r.nStar = N - C + 1;
  r.df = list.cellLimit();
  for (const PatternNode& node : list.records) {
    r.chi2 = static_cast<float>(static_cast<double>(r.chi2) + 2.0 * node.sqDev);
    r.Hs = static_cast<float>(static_cast<double>(r.Hs) + node.shan);
  }
  if (list.omittedSingles > 0) {
    // The same additions as over their records, which would come last: the
    // pooled cell's, then a zero deviation and the same Shannon term for
    // each of the others.
    r.chi2 = static_cast<float>(static_cast<double>(r.chi2) + 2.0 * list.pooledSqDev);
    r.Hs = static_cast<float>(static_cast<double>(r.Hs) + list.singleShan);
    if (list.omittedSingles > 1) r.chi2 = static_cast<float>(static_cast<double>(r.chi2) + 0.0);
    for (int32_t i = 1; i < list.omittedSingles; ++i) {
      const float next = static_cast<float>(static_cast<double>(r.Hs) + list.singleShan);
      if (next == r.Hs) break;  // every further addition leaves it too
      r.Hs = next;
    }
  }
  r.phi2 = static_cast<float>(static_cast<double>(r.chi2) / r.nStar);
  return r;
}

}  // namespace mirvo
