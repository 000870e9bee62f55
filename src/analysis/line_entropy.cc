#include "analysis/line_entropy.h"

#include <cmath>
#include <limits>

namespace mirvo {

namespace {

float LineFrequency(const LineNode& node, int nLines) {
  return static_cast<float>(static_cast<double>(node.count) / nLines);
}

// ln S in double when every f^q underflowed in float: the log-sum-exp of
// q ln f over the lines.
double LogSumOfPowers(std::span<const LineNode> lines, int nLines) {
  double top = -INFINITY;
  for (const LineNode& node : lines) {
    const double t = static_cast<double>(node.text.size()) *
                     std::log(static_cast<double>(LineFrequency(node, nLines)));
    if (t > top) top = t;
  }
  double sum = 0;
  for (const LineNode& node : lines) {
    const double t = static_cast<double>(node.text.size()) *
                     std::log(static_cast<double>(LineFrequency(node, nLines)));
    sum += std::exp(t - top);
  }
  return top + std::log(sum);
}

}  // namespace

LineEntropy CalcLineEntropy(std::span<const LineNode> lines, int nLines) {
  LineEntropy result;
  float S = 0;
  int q = 0;
  for (const LineNode& node : lines) {
    q = static_cast<int>(node.text.size());
    const float f = LineFrequency(node, nLines);
    const float power = static_cast<float>(std::pow(static_cast<double>(f), q));
    S = static_cast<float>(static_cast<double>(S) + power);
  }
  result.variables = q;
  if (q <= 2) return result;
  // A sum below the smallest normal float has lost digits to underflow (or
  // all of them): its logarithm comes from the log domain instead.
  const float lnS = S < std::numeric_limits<float>::min()
                        ? static_cast<float>(LogSumOfPowers(lines, nLines))
                        : static_cast<float>(std::log(static_cast<double>(S)));
  const float scale = static_cast<float>(1.0 / (1 - q));
  result.H_ks = static_cast<float>(static_cast<double>(lnS) * static_cast<double>(scale));
  return result;
}

}  // namespace mirvo
