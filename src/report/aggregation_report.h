// Prints the table that links every distinct line of an aggregated file to
// its code, and under -Ae the entropy of the line distribution.
#ifndef MIRVO_REPORT_AGGREGATION_REPORT_H_
#define MIRVO_REPORT_AGGREGATION_REPORT_H_

#include <span>

#include "analysis/line_entropy.h"
#include "base/output.h"
#include "input/line_node.h"

namespace mirvo {

// Writes the table of `lines` (nLines lines in all), then, when `entropy` is
// given (under -Ae), its value or the two lines that stand for it.
void WriteAggregatedCodes(std::span<const LineNode> lines, int nLines, const LineEntropy* entropy,
                          Output& out);

}  // namespace mirvo

#endif  // MIRVO_REPORT_AGGREGATION_REPORT_H_
