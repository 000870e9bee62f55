// Prints the table that links every distinct token of a -tokens file to its
// code, with its count and frequency.
#ifndef MIRVO_REPORT_TOKEN_REPORT_H_
#define MIRVO_REPORT_TOKEN_REPORT_H_

#include <span>

#include "base/output.h"
#include "input/token_state.h"

namespace mirvo {

// One row per state in order of first appearance; N is the number of
// tokens. Bytes of a token that are not printable ASCII are written \xNN.
void WriteTokenTable(std::span<const TokenState> states, int N, Output& out);

}  // namespace mirvo

#endif  // MIRVO_REPORT_TOKEN_REPORT_H_
