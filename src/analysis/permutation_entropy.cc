/*
 * Turns the counts of ordinal patterns into a Shannon entropy, then weighs the same patterns by
 * the amplitudes of their windows. CalcPermutationEntropy fills the result first;
 * AddWeightedEntropies reads m and delay back from it and adds its own fields. Weights are summed
 * per pattern number before EntropyOfWeights turns them into shares.
 */
#include "analysis/permutation_entropy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/compensated_sum.h"

namespace mirvo {

namespace {

// -sum p ln p of the weights' shares; none without any weight.
std::optional<PatternEntropy> EntropyOfWeights(const std::vector<CompensatedSum>& weights,
                                               int m) {
  CompensatedSum total;
  for (const CompensatedSum& w : weights) total.Add(w.value());
  const double all = total.value();
  // Written so that a NaN total yields none too, not only a zero one.
  if (!(all > 0)) return std::nullopt;
  CompensatedSum h;
  for (const CompensatedSum& w : weights) {
    const double p = w.value() / all;
    // Zero shares are skipped: 0 times ln 0 would make the sum NaN.
    if (p > 0) h.Add(-p * std::log(p));
  }
  PatternEntropy e;
  e.H = h.value();
  // lgamma(m + 1) is ln m!: for m = 3, ln 6, about 1.79.
  e.normalized = e.H / std::lgamma(m + 1.0);
  return e;
}

}  // namespace

bool ForbiddenKnown(int64_t windows, int64_t possible) {
  return windows >= kForbiddenWindowsPerPattern * possible;
}

PermutationEntropy CalcPermutationEntropy(std::span<const int64_t> counts, int m, int delay,
                                          int64_t possible) {
  PermutationEntropy pe;
  pe.m = m;
  pe.delay = delay;
  // Holds only if counts has one entry per occurring pattern; a zero entry would also turn H into
  // NaN below.
  pe.unseen = possible - static_cast<int64_t>(counts.size());
  double n = 0;
  int64_t windows = 0;
  for (const int64_t count : counts) {
    n += static_cast<double>(count);
    windows += count;
  }
  if (ForbiddenKnown(windows, possible)) pe.forbidden = pe.unseen;
  for (const int64_t count : counts) {
    const double p = static_cast<double>(count) / n;
    pe.H -= p * std::log(p);
  }
  pe.normalized = pe.H / std::lgamma(m + 1.0);
  return pe;
}

void AddWeightedEntropies(std::span<const double> values, std::span<const int32_t> patterns,
                          int distinct, double amplitudeWeight, PermutationEntropy* pe) {
  const int m = pe->m;
  const size_t d = static_cast<size_t>(pe->delay);
  std::vector<CompensatedSum> variance(static_cast<size_t>(distinct));
  std::vector<CompensatedSum> amplitude(static_cast<size_t>(distinct));
  const double A = amplitudeWeight;
  int64_t tied = 0;
  // Room for one window, so m must not exceed 16.
  double x[16];
  for (size_t t = 0; t < patterns.size(); ++t) {
    double mean = 0;
    for (int k = 0; k < m; ++k) {
      x[k] = values[t + static_cast<size_t>(k) * d];
      mean += x[k];
    }
    mean /= m;
    double squares = 0, absolute = 0, steps = 0;
    bool tie = false;
    for (int k = 0; k < m; ++k) {
      squares += (x[k] - mean) * (x[k] - mean);
      absolute += std::fabs(x[k]);
      if (k > 0) steps += std::fabs(x[k] - x[k - 1]);
      // Compares with each earlier value, not just the neighbour: 1, 2, 1 is a tie.
      for (int j = 0; j < k; ++j) tie = tie || x[j] == x[k];
    }
    tied += tie ? 1 : 0;
    const size_t p = static_cast<size_t>(patterns[t]);
    variance[p].Add(squares / m);
    // For the window 1, 3, 2 and A = 0.5: 0.5 / 3 * 6 + 0.5 / 2 * 3 = 1.75; its variance is 2 / 3.
    amplitude[p].Add(A / m * absolute + (1 - A) / (m - 1) * steps);
  }
  pe->weighted = EntropyOfWeights(variance, m);
  pe->amplitudeAware = EntropyOfWeights(amplitude, m);
  pe->amplitudeWeight = A;
  pe->tiedWindows = tied;
  pe->windows = static_cast<int64_t>(patterns.size());
}

}  // namespace mirvo
