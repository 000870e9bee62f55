// The entropy of order q of the distribution of distinct aggregated lines,
// which the aggregation report calls the Kolmogorov-Sinai entropy.
#ifndef MIRVO_ANALYSIS_LINE_ENTROPY_H_
#define MIRVO_ANALYSIS_LINE_ENTROPY_H_

#include <optional>
#include <span>

#include "input/line_node.h"

namespace mirvo {

struct LineEntropy {
  int variables = 0;  // q: the length of the last listed line
  // Renyi entropy of order q, H = ln(S) / (1 - q), S the float sum of
  // f_i^q with f_i = count_i / nLines; empty when q <= 2.
  std::optional<float> H_ks;
};

LineEntropy CalcLineEntropy(std::span<const LineNode> lines, int nLines);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_LINE_ENTROPY_H_
