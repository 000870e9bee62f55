// Information flow between series of states: the transfer entropy from a
// source to a target (Schreiber, "Measuring information transfer", Phys.
// Rev. Lett. 85:461, 2000), conditional on a third series if given, and
// the lagged mutual information of two series, each with its likelihood-
// ratio test and, for the transfer entropy, surrogates of the source.
#ifndef MIRVO_ANALYSIS_TRANSFER_ENTROPY_H_
#define MIRVO_ANALYSIS_TRANSFER_ENTROPY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/surrogates.h"
#include "input/coupled_series.h"

namespace mirvo {

// A table of that many cells or more per observation is sparse: the mean
// expected count of a cell, observations / cells, below 5 (Cochran, "Some
// methods for strengthening the common chi-square tests", Biometrics 10,
// 1954), where the chi-square law of G is not to be trusted.
inline constexpr double kSparseMeanCount = 5;

struct TransferEntropyResult {
  int k = 1;           // the target's history
  int64_t N = 0;       // observations: windows of k + 1 target codes and the source's code
  double TE = 0;       // bits
  double G = 0;        // 2 N TE ln 2
  double df = 0;       // (K_Y - 1)(K_X - 1) K_Y^k, times K_W given W
  double p = 0;        // chi-square upper tail of G on df
  double log10p = 0;
  bool sparse = false;  // N below kSparseMeanCount times K_Y^(k+1) K_X (K_W) cells
  // -shuffle: B surrogates of the source that keep its own order-`keep`
  // statistics (each member's source drawn apart), p = (1 + those whose TE
  // is at least the series') / (B + 1), and the 2.5%-97.5% band of their TE.
  int B = 0;
  int keep = 0;
  uint64_t seed = 0;
  std::optional<double> pSurrogate;
  std::optional<SurrogateRow::Band> band;
};

// TE(X -> Y) = I(Y_{t+1}; X_t | Y_t^(k)[, W_t]) in bits: over every time t
// of a member with k target codes up to t and one after it,
// sum n(c, x, y) / N log2(n(c, x, y) n(c) / (n(c, x) n(c, y))), c the
// target's k codes (and W_t), x = X_t, y = Y_{t+1}. The states are counted
// as they occur: memory follows the distinct (c, x, y) seen, not the
// cells. K_Y, K_X and K_W are the states each series holds over the
// ensemble (its largest number plus one).
TransferEntropyResult TransferEntropy(std::span<const CoupledSeries> members, int k);

// The same, with B surrogates of the sources drawn from the streams
// SurrogateStream(seed, b) (the members in turn) on `threads` threads; the
// result does not depend on the threads.
TransferEntropyResult TransferEntropyWithSurrogates(std::span<const CoupledSeries> members, int k,
                                                    int B, int keep, uint64_t seed, int threads);

struct MutualInformationRow {
  int lag = 0;
  int64_t N = 0;    // pairs (X_t, Y_{t+lag}) within a member
  double MI = 0;    // bits
  double G = 0;     // 2 N MI ln 2
  double df = 0;    // (K_X - 1)(K_Y - 1)
  double p = 0;
  double log10p = 0;
};

// I(X_t; Y_{t+lag}) for lag = 0 .. lags, X the members' sources and Y their
// targets, each from the pairs of that lag alone (their own margins).
std::vector<MutualInformationRow> LaggedMutualInformation(std::span<const CoupledSeries> members,
                                                          int lags);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_TRANSFER_ENTROPY_H_
