// The entropies of a series of ordinal patterns (-ordinal with -x): of the
// patterns' frequencies (Bandt and Pompe), and of the patterns weighted by
// the amplitudes of their windows, which tells a pattern of large swings
// from the same pattern in noise.
#ifndef MIRVO_ANALYSIS_PERMUTATION_ENTROPY_H_
#define MIRVO_ANALYSIS_PERMUTATION_ENTROPY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mirvo {

// A of the amplitude-aware entropy when -amplitude is not given: mean
// amplitude and mean difference weighed alike, as its authors advise.
inline constexpr double kDefaultAmplitudeWeight = 0.5;

// One entropy of the patterns, in nats, and divided by ln m!, the entropy
// of m! equally likely patterns.
struct PatternEntropy {
  double H = 0;
  double normalized = 0;
};

// The permutation entropy of a series of ordinal patterns (Bandt and Pompe
// 2002, Phys. Rev. Lett. 88:174102): the Shannon entropy of the patterns'
// frequencies; and, where the values are at hand, the weighted and the
// amplitude-aware ones, and how many windows hold tied values.
struct PermutationEntropy {
  int m = 0;
  int delay = 0;
  // Patterns that never occur, and of them those called forbidden: all,
  // where the windows are enough to have seen each (ForbiddenKnown), else
  // none (null in JSON).
  int64_t unseen = 0;
  std::optional<int64_t> forbidden;
  double H = 0;
  double normalized = 0;
  // Weighted permutation entropy (Fadlallah, Chen, Keil and Principe 2013,
  // Phys. Rev. E 87:022911): each window counts by the population variance
  // of its m values, (1/m) sum (x - mean)^2. None when every window is flat
  // (no weight at all).
  std::optional<PatternEntropy> weighted;
  // Amplitude-aware permutation entropy (Azami and Escudero 2016, Comput.
  // Methods Programs Biomed. 128:40-51): each window counts by
  // (A/m) sum |x_k| + ((1-A)/(m-1)) sum |x_k - x_(k-1)|, A in [0, 1]. None
  // when no window has any.
  std::optional<PatternEntropy> amplitudeAware;
  double amplitudeWeight = kDefaultAmplitudeWeight;  // A
  // Windows that hold two equal values, whose pattern the order of the
  // values' positions decides (or chance, under -ties random): they bias
  // the entropy of quantised data downwards (Zunino et al. 2017, Chaos
  // 27:123102). -1: not counted.
  int64_t tiedWindows = -1;
  int64_t windows = 0;
};

// Whether `windows` ordinal patterns of m values are enough to call one
// never seen forbidden: at least kForbiddenWindowsPerPattern m! windows,
// so that under equally likely patterns each is expected that many times
// and stays unseen by chance with probability about e^-5 (0.7%); shorter
// series leave patterns unseen that the dynamics allow (Amigo, Zambrano
// and Sanjuan 2007, Europhys. Lett. 79:50001, on forbidden patterns and
// the length they need).
inline constexpr int64_t kForbiddenWindowsPerPattern = 5;
bool ForbiddenKnown(int64_t windows, int64_t possible);

// From the counts of the patterns that occur; m! = `possible`.
PermutationEntropy CalcPermutationEntropy(std::span<const int64_t> counts, int m, int delay,
                                          int64_t possible);

// Adds the weighted and amplitude-aware entropies and the tied windows of
// the measured `values` (amplitudes), whose windows of m values `delay`
// apart have the patterns `patterns` (one number per distinct pattern, in
// window order: N - (m - 1) delay of them, each below `distinct`). Sums are
// compensated (Neumaier), so their error stays within a few units in the
// last place of the result whatever the length.
void AddWeightedEntropies(std::span<const double> values, std::span<const int32_t> patterns,
                          int distinct, double amplitudeWeight, PermutationEntropy* pe);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PERMUTATION_ENTROPY_H_
