// Prints the tables of the inference options: the Markov order selection
// (-order) and the surrogate tests (-shuffle), after the final table.
#ifndef MIRVO_REPORT_INFERENCE_REPORT_H_
#define MIRVO_REPORT_INFERENCE_REPORT_H_

#include <vector>

#include "analysis/final_stats.h"
#include "analysis/markov_order.h"
#include "analysis/chain_bootstrap.h"
#include "analysis/surrogates.h"
#include "base/output.h"

namespace mirvo {

void WriteMarkovOrder(const MarkovOrderSelection& selection, Output& out);

// One row per final row shown (under cnz those with a non-zero trace), with
// the observed Hs, Ht and chi^2 beside their surrogate p-values.
// A table's heading after the final table: three blank lines, then the
// title between two rules.
void WriteHeading(std::string_view title, Output& out);

// The -bootstrap limits: one row per final row shown, the observed Hs
// and h beside their 95% limits.
void WriteBootstrapLimits(const BootstrapLimits& limits, const std::vector<FinalStatsRecord>& finals,
                          bool cnz, Output& out);

void WriteSurrogateTests(const SurrogateTests& tests, const std::vector<FinalStatsRecord>& finals,
                         bool cnz, Output& out);

}  // namespace mirvo

#endif  // MIRVO_REPORT_INFERENCE_REPORT_H_
