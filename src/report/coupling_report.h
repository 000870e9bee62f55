// The report of -te and -mi: the transfer entropy from one column to
// another and their lagged mutual information, as text, CSV or JSON.
#ifndef MIRVO_REPORT_COUPLING_REPORT_H_
#define MIRVO_REPORT_COUPLING_REPORT_H_

#include <optional>
#include <string_view>
#include <vector>

#include "analysis/transfer_entropy.h"
#include "base/output.h"
#include "input/series_source.h"

namespace mirvo {

struct CouplingResults {
  const CoupledInput* input = nullptr;
  std::optional<TransferEntropyResult> transfer;  // -te
  std::vector<MutualInformationRow> mutual;       // -mi: lag 0 .. L
};

void WriteCouplingText(const CouplingResults& results, Output& out);
// The transfer entropy's table of one row, then (after a blank line when
// both are asked for) the mutual information's of one row a lag.
void WriteCouplingCsv(const CouplingResults& results, Output& out);
void WriteCouplingJson(const CouplingResults& results, std::string_view file, Output& out);

}  // namespace mirvo

#endif  // MIRVO_REPORT_COUPLING_REPORT_H_
