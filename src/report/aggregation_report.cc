/*
 * Prints the table of distinct lines with the code, count and relative frequency of each, and
 * then, if asked, a note on the entropy of their distribution. The rows come out in the order of
 * `lines`, which is not sorted here.
 */
#include "report/aggregation_report.h"

#include "report/stats_report.h"

namespace mirvo {

void WriteAggregatedCodes(std::span<const LineNode> lines, int nLines, const LineEntropy* entropy,
                          Output& out) {
  WriteTableHead("              Frequency Distributions of Code Combinations               ",
                 "           Original               |             Aggregated               \n"
                 "                                  |                                      \n"
                 "        Code Combination          |  Code  |  Number  |    Frequency     ",
                 out);
  for (const LineNode& node : lines) {
    out.Write("  ");
    out.PadRight(node.text, 36);  // "  %-36s %-9c %3d %15.3f\n"
    out.Char(' ');
    // The code is a single char with no terminator, so it is passed as a view of length 1.
    out.PadRight(std::string_view(&node.code, 1), 9);
    out.Char(' ');
    out.Int(node.count, 3);
    // The cast keeps the division from being an integer one: 3 of 12 lines print as 0.250. nLines
    // must not be 0 when there are rows.
    out.Printf(" %15.3f\n", static_cast<double>(node.count) / nLines);
  }
  out.Write(kRule);
  out.Write("\n\n");
  if (entropy == nullptr) return;
  // H_ks is optional: without a value, the text for two variables is printed instead of a number.
  if (entropy->H_ks) {
    out.Printf("AGGR-MIRVO: There are %d orginal categorical variables.\n", entropy->variables);
    out.Printf("            Kolmogorov-Sinai entropy is H_ks = %5.6f\n",
               static_cast<double>(*entropy->H_ks));
  } else {
    out.Write(
        "AGGR-MIRVO: There are 2 original categorical variables.  Kolmogorov-Sinai entropy "
        "defaults\n");
    out.Write("            to Shannon entropy for C = 1 in the MIRVO output that follows.\n");
  }
}

}  // namespace mirvo
