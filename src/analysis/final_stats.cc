#include "analysis/final_stats.h"

#include <algorithm>
#include <cmath>

namespace mirvo {

FinalStatsRecord CalcFinalStats(const PatternList& list, int N, int windows) {
  FinalSums sums(list.wide);
  for (const PatternNode& node : list.records) sums.Add(node);
  return FinishFinalStats(sums, list, static_cast<int>(list.records.size()), N, windows);
}

namespace {

void FinishNarrow(const FinalSums& sums, const PatternList& list, FinalStatsRecord* r) {
  const int C = list.length;
  r->Ht = r->trM != 0 ? static_cast<float>(std::log(static_cast<double>(r->trM)) / (C * kLn2))
                      : -1.0f;
  r->Dl = static_cast<float>(std::exp(r->Ht));
  float chi2 = sums.chi2;
  float Hs = sums.Hs;
  if (list.omittedSingles > 0) {
    // The same additions as over their records, which would come last: the
    // pooled cell's, then a zero deviation and the same Shannon term for
    // each of the others.
    chi2 = static_cast<float>(static_cast<double>(chi2) + 2.0 * list.pooledSqDev);
    Hs = static_cast<float>(static_cast<double>(Hs) + list.singleShan);
    if (list.omittedSingles > 1) chi2 = static_cast<float>(static_cast<double>(chi2) + 0.0);
    Hs = AddRepeatedly(Hs, static_cast<float>(list.singleShan), list.omittedSingles - 1);
  }
  r->chi2 = chi2;
  r->Hs = Hs;
  r->phi2 = static_cast<float>(static_cast<double>(chi2) / r->nStar);
}

void FinishWide(FinalSums sums, const PatternList& list, int distinct, FinalStatsRecord* r) {
  r->Ht = r->trM != 0 ? std::log(static_cast<double>(r->trM)) / (list.length * kLn2) : -1.0;
  r->Dl = std::exp(r->Ht);
  sums.EndClass();
  if (list.omittedSingles > 0) {
    sums.wideChi2.Add(2.0 * list.pooledSqDev);
    sums.wideHs.Add(static_cast<double>(list.omittedSingles) * list.singleShan);
  }
  r->chi2 = sums.wideChi2.value();
  // Hs <= ln(distinct patterns) <= ln N*; the sum may pass it by its
  // rounding only.
  r->Hs = std::min(sums.wideHs.value(), std::log(static_cast<double>(distinct)));
  r->phi2 = r->chi2 / r->nStar;
}

}  // namespace

FinalStatsRecord FinishFinalStats(const FinalSums& sums, const PatternList& list, int records,
                                  int N, int windows) {
  FinalStatsRecord r;
  r.wide = list.wide;
  r.C = list.length;
  r.trM = sums.trM;
  r.nStar = windows >= 0 ? windows : N - r.C + 1;
  r.df = records + list.omittedSingles - static_cast<int>(list.pooledCount);
  if (list.wide) {
    FinishWide(sums, list, records + list.omittedSingles, &r);
  } else {
    FinishNarrow(sums, list, &r);
  }
  return r;
}

float AddRepeatedly(float sum, float term, int64_t times) {
  while (times > 0) {
    const float next = static_cast<float>(static_cast<double>(sum) + term);
    if (next == sum) break;  // every further addition leaves it too
    sum = next;
    --times;
    // Within one binade [2^(e-1), 2^e) the floats are the multiples of
    // u = 2^(e-24). While sum + term stays below 2^e, sum + term is exact in
    // double (term >= u / 2 below) and rounds to sum + m u with m the
    // nearest integer to term / u, the same m at every step, unless
    // term / u lies halfway, where the rounding to even depends on the
    // sum. Those steps are taken at once; the ones near the binade's top,
    // and halfway ones, one at a time.
    if (!(sum > 0) || !(term > 0) || !std::isfinite(sum)) continue;
    int e = 0;
    std::frexp(sum, &e);
    const double top = std::ldexp(1.0, e);
    const double u = std::ldexp(1.0, e - 24);
    const double q = static_cast<double>(term) / u;
    const double m = std::nearbyint(q);
    if (m < 1 || q - std::floor(q) == 0.5) continue;
    // Steps k = 0 .. t - 1 stay clear of the top: sum + k m u + term < 2^e.
    const double t = std::floor((top - static_cast<double>(sum) - term) / (m * u)) - 1;
    if (t < 1) continue;
    const int64_t steps = std::min<int64_t>(times, static_cast<int64_t>(t));
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(steps) * m * u);
    times -= steps;
  }
  return sum;
}

}  // namespace mirvo
