// The program's own lines around an analysis: the entry banner, the
// notice of -@ (as text or JSON), the progress lines of the stages and the
// lines that say which aggregated mode runs.
#ifndef MIRVO_RUN_RUN_LINES_H_
#define MIRVO_RUN_RUN_LINES_H_

#include <string_view>

#include "base/output.h"
#include "mirvo/options.h"

namespace mirvo {

void WriteEntryBanner(Output& out);
// The notice as a JSON document, for a standard output that carries JSON.
void WriteJsonNotice(Output& out);
// The notice as text, after `lead` ("MIRVO", "This is MIRVO").
void WriteNotice(std::string_view lead, Output& out);
// The progress lines of the stages of an analysis up to length c.
void WriteProgress(int c, Output& out);
// Which aggregated mode runs.
void WriteModeLines(const RunOptions& options, Output& out);

}  // namespace mirvo

#endif  // MIRVO_RUN_RUN_LINES_H_
