// The NSB estimate of the Shannon entropy of a distribution known only
// through counts (Nemenman, Shafee and Bialek 2002), for alphabets far
// larger than the sample.
#ifndef MIRVO_ANALYSIS_NSB_ENTROPY_H_
#define MIRVO_ANALYSIS_NSB_ENTROPY_H_

#include <cstdint>
#include <span>

#include "analysis/count_levels.h"

namespace mirvo {

// Largest alphabet accepted: with it, beta and K beta stay normal doubles
// over the whole range of beta the posterior reaches.
inline constexpr double kNsbMaxAlphabet = 1e200;

struct NsbEntropy {
  double mean = 0;  // posterior mean of the entropy, nats
  double sd = 0;    // posterior standard deviation, nats
};

// The posterior mean and standard deviation of the entropy, in nats, under
// Dirichlet priors of concentration beta per outcome mixed so that the
// entropy they imply a priori is uniform on [0, ln K] (Nemenman, Shafee and
// Bialek 2002, "Entropy and inference, revisited", NIPS 14).
//
// `counts` are the counts of the outcomes seen, in any order; a 0 is an
// outcome not seen, the same as leaving it out. `alphabet` is the number K
// of possible outcomes, a double because it may be far beyond the counts
// (4^16 patterns of 16 codes of 4 states).
//
// With no counts (or only zeros) the posterior is the prior: the mean is
// ln K / 2 and the sd that of the prior. With K <= 1 the entropy is 0 and
// so are both. A negative count, a K below the number of counts or above
// kNsbMaxAlphabet, or a K that is NaN gives NaN for both.
NsbEntropy CalcNsbEntropy(std::span<const int64_t> counts, double alphabet);
// The same from levels, in any order: `patterns` outcomes with `count`
// each (a level of count 0 is outcomes not seen). A negative count or
// number of patterns gives NaN, as does a K below the patterns listed.
NsbEntropy CalcNsbEntropy(std::span<const CountLevel> levels, double alphabet);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_NSB_ENTROPY_H_
