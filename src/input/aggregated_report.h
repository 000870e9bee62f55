// Prints the table that links every distinct line of an aggregated file to
// its code, and under -Ae the entropy of the line distribution.
#ifndef MIRVO_INPUT_AGGREGATED_REPORT_H_
#define MIRVO_INPUT_AGGREGATED_REPORT_H_

#include <optional>

#include "input/aggregated_data.h"
#include "report/output.h"

namespace mirvo {

// The entropy of order q of the line distribution, H = ln(S) / (1 - q) with
// S the float sum of f_i^q, f_i = count_i / nLines. Empty when q <= 2, q
// being the length of the last listed line.
std::optional<float> KolmogorovSinaiEntropy(const LineList& lines, int nLines, int* q);

// Writes the table (and under Ae the entropy lines). Returns 0.
int WriteAggregatedCodes(const LineList& lines, int nLines, int K, bool Ae, bool Az, Output& out);

}  // namespace mirvo

#endif  // MIRVO_INPUT_AGGREGATED_REPORT_H_
