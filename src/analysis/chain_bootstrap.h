// Confidence limits for Hs and h from a parametric bootstrap: series drawn
// from the Markov chain of order k fitted to the series by maximum
// likelihood, each analysed as the series is, the limits read from how
// their estimates spread.
#ifndef MIRVO_ANALYSIS_CHAIN_BOOTSTRAP_H_
#define MIRVO_ANALYSIS_CHAIN_BOOTSTRAP_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/surrogates.h"
#include "base/random.h"

namespace mirvo {

// The chain of order k fitted by maximum likelihood, conditional on the
// first k codes (Billingsley, Statistical Inference for Markov Processes,
// 1961): P(x | context) = n(context x) / n(context followed by any code),
// counted over the series' windows of k + 1 codes.
template <typename Code>
class FittedChain {
 public:
  FittedChain(std::basic_string_view<Code> codes, int k);

  // n codes drawn from the chain into `out`: the series' first k codes,
  // then each code given the k before it. A context seen only at the
  // series' end has no successor to draw from: the chain goes on from the
  // series' first k codes, as the draw began.
  void Draw(size_t n, SplitMix64* rng, std::basic_string<Code>* out) const;

  int order() const { return k_; }
  size_t contexts() const { return begin_.size() - 1; }

 private:
  int k_;
  std::basic_string<Code> start_;
  // Per context (numbered as first seen; 0 is the first k codes), its
  // successors begin_[c] .. begin_[c + 1]: each code, the running count of
  // the successors up to it, and the context it leads to.
  std::vector<uint32_t> begin_;
  std::vector<Code> code_;
  std::vector<uint64_t> upTo_;
  std::vector<uint32_t> leadsTo_;
};

struct BootstrapRow {
  int C = 0;
  // The 95% limits of Hs (nats) and h (bits per code, (Hs(C) - Hs(C - 1))
  // / ln 2), by BiasCorrected; none where the values could not all be
  // kept.
  std::optional<SurrogateRow::Band> Hs, h;
};

// The bias-corrected percentile interval at 95% (Efron, "Nonparametric
// standard errors and confidence intervals", Canadian Journal of
// Statistics 9, 1981; Davison and Hinkley, Bootstrap Methods and their
// Application, 1997, eq. 5.21 with no acceleration): the bootstrap
// estimates' quantiles at Phi(2 z0 -+ 1.96), z0 = Phi^-1 of the share of
// estimates below the series' own. Chosen by coverage over known chains
// (tests/chain_bootstrap_test.cc): the plain percentile interval keeps the
// plug-in estimates' downward bias twice and held the entropy rate of an
// order-2 chain in 85-90% of series; the basic one reflects their skew the
// wrong way and held the entropy of one code in 87-88%. `sorted` holds the
// B estimates ascending.
SurrogateRow::Band BiasCorrected(std::span<const double> sorted, double estimate);

struct BootstrapLimits {
  int B = 0;
  uint64_t seed = 0;
  int keep = 0;  // the order of the chain fitted
  std::vector<BootstrapRow> rows;  // one per observed row
};

// B series of the length of `codes` (K distinct) drawn from the chain of
// order `keep` fitted to them, series b from the stream
// SurrogateStream(~seed, b) (apart from the surrogates' of the same seed),
// on `threads` threads, each analysed up to the last observed length; the
// limits of every observed row. The result does not depend on the threads.
template <typename Code>
BootstrapLimits RunChainBootstrap(std::basic_string_view<Code> codes, int K,
                                  const std::vector<FinalStatsRecord>& observed, int B,
                                  uint64_t seed, int threads, int keep);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_CHAIN_BOOTSTRAP_H_
