#include "input/measured_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "base/error.h"
#include "base/printable.h"
#include "input/token_data.h"

namespace mirvo {

bool ValueCollector::Add(std::string_view text, int64_t line) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool number = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  if (!number && error != std::errc::result_out_of_range) {
    ThrowFatal("Not a number in data file: ",
               "\"" + Printable(text) + "\" on line " + std::to_string(line) + ".");
  }
  if (!number || !std::isfinite(value)) {
    if (!skipMissing_) {
      ThrowFatal("Not a finite number in data file: ",
                 "\"" + Printable(text) + "\" on line " + std::to_string(line) +
                     " (use -missing skip to drop such values).");
    }
    ++dropped_;
    return true;
  }
  ++count_;
  if (count_ <= maxValues_) values_.push_back(value);
  if (count_ > maxValues_ && stopAtLimit_) {
    stopped_ = true;
    return false;
  }
  return true;
}

std::vector<double> ValueCollector::Take() {
  if (count_ > maxValues_) ThrowListTooLong(maxValues_, count_, stopped_);
  return std::move(values_);
}

namespace {

std::string OrdinalName(const std::vector<double>& values, size_t t, int m, int d,
                        std::vector<int>* order) {
  order->resize(static_cast<size_t>(m));
  std::iota(order->begin(), order->end(), 0);
  std::stable_sort(order->begin(), order->end(), [&](int a, int b) {
    return values[t + static_cast<size_t>(a * d)] < values[t + static_cast<size_t>(b * d)];
  });
  std::string name;
  for (const int i : *order) name.push_back(static_cast<char>('0' + i));
  return name;
}

std::string Number(double v) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%g", v);
  return tmp;
}

}  // namespace

void SymbolizeValues(const std::vector<double>& values, const Symbolization& how, int maxLength,
                     CodeSequence* seq, std::vector<TokenState>* states,
                     SymbolizationReport* report) {
  TokenCoder coder(maxLength, /*stopAtLimit=*/false, seq, states);
  coder.SetOverflowHint(" More distinct ordinal patterns occur than the letters can code: use a "
                        "smaller -ordinal.");
  const size_t n = values.size();
  if (how.ordinal > 0) {
    const int m = how.ordinal;
    const size_t span = static_cast<size_t>(m - 1) * static_cast<size_t>(how.delay);
    std::vector<int> order;
    for (size_t t = 0; t + span < n; ++t) {
      coder.Add(OrdinalName(values, t, m, how.delay, &order), static_cast<int64_t>(t + 1));
    }
    coder.Finish();
    report->possible = 1;
    for (int k = 2; k <= m; ++k) report->possible *= k;
    report->occurring = static_cast<int64_t>(states->size());
    return;
  }
  if (n == 0) {
    coder.Finish();
    return;
  }
  const int bins = how.bins;
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const double low = *lowest, high = *highest;
  // The n - 1 inner edges, ascending.
  std::vector<double> edges;
  if (how.widthBins) {
    for (int k = 1; k < bins; ++k) edges.push_back(low + (high - low) * k / bins);
  } else {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 1; k < bins; ++k) {
      edges.push_back(sorted[static_cast<size_t>(static_cast<int64_t>(k) * static_cast<int64_t>(n) / bins)]);
    }
  }
  std::vector<std::string> names(static_cast<size_t>(bins));
  for (size_t b = 0; b < names.size(); ++b) {
    const double lo = b == 0 ? low : edges[b - 1];
    const double hi = b + 1 == names.size() ? high : edges[b];
    names[b] = "[" + Number(lo) + "," + Number(hi) + (b + 1 == names.size() ? "]" : ")");
  }
  for (size_t t = 0; t < n; ++t) {
    const double x = values[t];
    size_t bin;
    if (how.widthBins) {
      // The last part is closed: the maximum belongs to it, and so does a
      // constant series.
      bin = high > low ? std::min(static_cast<size_t>((x - low) / (high - low) * bins),
                                  static_cast<size_t>(bins - 1))
                       : static_cast<size_t>(bins - 1);
    } else {
      bin = static_cast<size_t>(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin());
    }
    coder.Add(names[bin], static_cast<int64_t>(t + 1));
  }
  coder.Finish();
}

}  // namespace mirvo
