// Prints the statistics report: a partial table per pattern length and the
// table of final statistics.
#ifndef MIRVO_REPORT_STATS_REPORT_H_
#define MIRVO_REPORT_STATS_REPORT_H_

#include <string_view>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/pattern_list.h"
#include "input/code_sequence.h"
#include "base/output.h"

namespace mirvo {

// A line of 73 hyphens, without its newline.
inline constexpr std::string_view kRule =
    "-------------------------------------------------------------------------";

// The head of a table: the rule, `title`, the rule, the column headings
// (one line or several), the rule; every line ends in a newline.
void WriteTableHead(std::string_view title, std::string_view columns, Output& out);

// The "Partial Statistics" table of one list: every pattern in list order,
// with dashes for the expected frequency and deviation of the pooled
// records after the first.
void WritePartialStats(const PatternList& list, const PatternText& text, Output& out);

// The "Final Statistics" table, one row per record; under `cnz` only the
// rows whose trace is non-zero.
void WriteFinalStats(const std::vector<FinalStatsRecord>& finals, bool cnz, Output& out);

// The "Extended Statistics" table of -x, one row per final row that
// WriteFinalStats shows, then the line of the Lempel-Ziv complexity.
// `extended.rows` holds one record per record of `finals`.
void WriteExtendedStats(const std::vector<FinalStatsRecord>& finals, const ExtendedStats& extended,
                        bool cnz, Output& out);

}  // namespace mirvo

#endif  // MIRVO_REPORT_STATS_REPORT_H_
