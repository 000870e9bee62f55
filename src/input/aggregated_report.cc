/*
 * Prints the code table of an aggregated file and, under Ae, an entropy of order q taken from the
 * share of each line. WriteAggregatedCodes walks the list once for the table, then asks
 * KolmogorovSinaiEntropy for the figure, which turns to LogSumOfPowers only when its float sum is
 * zero. The counts in the list must be final before either is called.
 */
#include "input/aggregated_report.h"

#include <cmath>

#include "report/stats_report.h"

namespace mirvo {

namespace {

float LineFrequency(const LineNode& node, int nLines) {
  return static_cast<float>(static_cast<double>(node.count) / nLines);
}

// ln S in double when every f^q underflowed in float: the log-sum-exp of
// q ln f over the lines.
double LogSumOfPowers(const LineList& lines, int nLines) {
  // Taking out the largest exponent makes its term exp(0) = 1, so the sum cannot underflow to
  // zero. For 100 lines with f = 0.01 and q = 30, f^q = 1e-60 is too small for float, but top =
  // -138.155 and sum = 100 give -138.155 + 4.605 = -133.550.
  double top = -INFINITY;
  for (const LineNode& node : lines.nodes()) {
    const double t = static_cast<double>(node.text.size()) *
                     std::log(static_cast<double>(LineFrequency(node, nLines)));
    if (t > top) top = t;
  }
  double sum = 0;
  for (const LineNode& node : lines.nodes()) {
    const double t = static_cast<double>(node.text.size()) *
                     std::log(static_cast<double>(LineFrequency(node, nLines)));
    sum += std::exp(t - top);
  }
  return top + std::log(sum);
}

}  // namespace

std::optional<float> KolmogorovSinaiEntropy(const LineList& lines, int nLines, int* q) {
  float S = 0;
  *q = 0;
  for (const LineNode& node : lines.nodes()) {
    *q = static_cast<int>(node.text.size());
    const float f = LineFrequency(node, nLines);
    const float power = static_cast<float>(std::pow(static_cast<double>(f), *q));
    S = static_cast<float>(static_cast<double>(S) + power);
  }
  // Past this test the list is not empty and 1 - q is not zero, which the logarithm and the
  // division below need.
  if (*q <= 2) return std::nullopt;
  const float lnS = S == 0 ? static_cast<float>(LogSumOfPowers(lines, nLines))
                           : static_cast<float>(std::log(static_cast<double>(S)));
  // Two lines of length 3 with f = 0.5 each give S = 0.25, ln S = -1.386, scale = -0.5 and an
  // entropy of 0.693, which is ln 2.
  const float scale = static_cast<float>(1.0 / (1 - *q));
  return static_cast<float>(static_cast<double>(lnS) * static_cast<double>(scale));
}

int WriteAggregatedCodes(const LineList& lines, int nLines, int /*K*/, bool Ae, bool /*Az*/,
                         Output& out) {
  const std::string_view rule = kRule;
  out.Write(rule);
  out.Write("\n              Frequency Distributions of Code Combinations               \n");
  out.Write(rule);
  out.Write("\n           Original               |             Aggregated               \n");
  out.Write("                                  |                                      \n");
  out.Write("        Code Combination          |  Code  |  Number  |    Frequency     \n");
  out.Write(rule);
  out.Char('\n');
  for (const LineNode& node : lines.nodes()) {
    out.Write("  ");
    out.PadRight(node.text, 36);  // "  %-36s %-9c %3d %15.3f\n"
    out.Char(' ');
    out.PadRight(std::string_view(&node.code, 1), 9);
    out.Char(' ');
    out.Int(node.count, 3);
    out.Printf(" %15.3f\n", static_cast<double>(node.count) / nLines);
  }
  out.Write(rule);
  out.Write("\n\n");
  // Without Ae the lines may differ in length, so no single q would fit them all.
  if (!Ae) return 0;
  int q = 0;
  const std::optional<float> entropy = KolmogorovSinaiEntropy(lines, nLines, &q);
  if (entropy) {
    out.Printf("AGGR-MIRVO: There are %d orginal categorical variables.\n", q);
    out.Printf("            Kolmogorov-Sinai entropy is H_ks = %5.6f\n",
               static_cast<double>(*entropy));
  } else {
    out.Write(
        "AGGR-MIRVO: There are 2 original categorical variables.  Kolmogorov-Sinai entropy "
        "defaults\n");
    out.Write("            to Shannon entropy for C = 1 in the MIRVO output that follows.\n");
  }
  return 0;
}

}  // namespace mirvo
