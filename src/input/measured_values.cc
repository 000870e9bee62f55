#include "input/measured_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <numeric>

#include "base/error.h"
#include "base/printable.h"
#include "base/random.h"
#include "input/token_data.h"

namespace mirvo {

namespace {

// An optional sign, digits, a comma and digits: a number written with a
// decimal comma.
bool HasDecimalComma(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  const size_t comma = text.find(',');
  if (comma == 0 || comma == std::string_view::npos || comma + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != comma && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Digits alone, after at most one sign.
bool IsIntegerText(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool ValueCollector::Add(std::string_view text, int64_t line) {
  std::string_view digits = text;
  // from_chars takes a minus but no plus; one sign in all.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool twoSigns = !digits.empty() && digits.size() < text.size() &&
                        (digits.front() == '-' || digits.front() == '+');
  std::string pointed;
  if (decimalComma_ && digits.find(',') != std::string_view::npos) {
    // "1.234,5" (a thousands point) is not read: the point stays, and the
    // text is no number.
    pointed.assign(digits);
    for (char& ch : pointed) {
      if (ch == ',') ch = pointed.find('.') == std::string::npos ? '.' : ',';
    }
    digits = pointed;
  }
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Out of range either way: too small a number is 0 (or the nearest
    // subnormal, as strtod gives it), too large an infinity.
    const std::string copy(digits);
    value = std::strtod(copy.c_str(), nullptr);
    error = std::errc();
  }
  const bool number = !twoSigns && !digits.empty() && error == std::errc() &&
                      end == digits.data() + digits.size();
  if (!number) {
    ThrowFatal("Not a number in data file: ",
               Quoted(text) + " on line " + std::to_string(line) +
                   (!decimalComma_ && HasDecimalComma(text)
                        ? " (use " + Mention("-decimal comma") + " for a decimal comma)."
                        : std::string(".")));
  }
  if (!std::isfinite(value)) {
    if (!skipMissing_) {
      ThrowFatal("Not a finite number in data file: ",
                 Quoted(text) + " on line " + std::to_string(line) +
                     " (use " + Mention("-missing skip") + " to drop such values).");
    }
    ++dropped_;
    return true;
  }
  if (std::fabs(value) >= kLargestExactInteger && IsIntegerText(text)) {
    if (inexact_++ == 0) firstInexactLine_ = line;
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

// The shortest text that reads back as the edge: distinct edges never name
// two bins alike.
std::string Number(double v) {
  char tmp[32];
  const auto result = std::to_chars(tmp, tmp + sizeof tmp, v);
  return std::string(tmp, result.ptr);
}

}  // namespace

OrdinalCoder::OrdinalCoder(int m, int delay) : m_(m), delay_(delay) {
  size_t slots = 1;
  for (int i = 0; i < m; ++i) slots *= static_cast<size_t>(m);
  codeOf_.assign(slots, -1);
}

template <typename Code>
int OrdinalCoder::Encode(std::span<const double> values, std::basic_string<Code>* codes) {
  for (const int32_t slot : seen_) codeOf_[static_cast<size_t>(slot)] = -1;
  seen_.clear();
  codes->clear();
  const size_t span = static_cast<size_t>(m_ - 1) * static_cast<size_t>(delay_);
  int order[kMaxOrdinal];
  for (size_t t = 0; t + span < values.size(); ++t) {
    // Insertion sort of the ranks, stable as OrdinalName's: the earlier of
    // two equal values counts as smaller.
    for (int i = 0; i < m_; ++i) {
      const double x = values[t + static_cast<size_t>(i * delay_)];
      int j = i;
      while (j > 0 && values[t + static_cast<size_t>(order[j - 1] * delay_)] > x) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = i;
    }
    int32_t slot = 0;
    for (int i = 0; i < m_; ++i) slot = slot * m_ + order[i];
    int32_t& code = codeOf_[static_cast<size_t>(slot)];
    if (code < 0) {
      code = static_cast<int32_t>(seen_.size());
      seen_.push_back(slot);
    }
    // Letters in a byte, as every reader codes them; state numbers else.
    codes->push_back(sizeof(Code) == 1 ? static_cast<Code>(kCodeAlphabet[static_cast<size_t>(code)])
                                       : static_cast<Code>(code));
  }
  return static_cast<int>(seen_.size());
}

template int OrdinalCoder::Encode<char>(std::span<const double>, std::string*);
template int OrdinalCoder::Encode<char16_t>(std::span<const double>, std::u16string*);

void SymbolizeValues(const std::vector<double>& values, const Symbolization& how, int maxLength,
                     CodeSequence* seq, std::vector<TokenState>* states,
                     SymbolizationReport* report) {
  TokenCoder coder(maxLength, /*stopAtLimit=*/false, seq, states);
  // A state is named by the value it starts at, counted from 1.
  coder.SetPlace("at value ");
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
  // The inner edges, ascending: a value goes to the bin above every edge it
  // reaches, and each bin is named by the edges around it, so that name and
  // members come from the same numbers.
  std::vector<double> edges;
  if (how.widthBins) {
    // In long double: min + k (max - min) / n is then the double nearest
    // the edge (0 and 2 of [-2, 3] in tenths exactly), and no range of
    // doubles overflows.
    const long double lo = low, span = static_cast<long double>(high) - lo;
    // A width too small to part (zero, or subnormal: its fractions are not
    // numbers of their own) is one bin.
    if (span >= std::numeric_limits<double>::min()) {
      for (int k = 1; k < bins; ++k) {
        const double edge = static_cast<double>(lo + span * k / bins);
        // Edges that rounding brings together, or onto an end, would bound
        // an empty range: they are one.
        if (edge > low && edge < high && (edges.empty() || edge > edges.back())) {
          edges.push_back(edge);
        }
      }
    }
  } else {
    // The order statistics s[floor(k N / n)] alone: each selection in the
    // part above the one before, O(N log n) in all instead of a full sort,
    // and the same values.
    std::vector<double> sorted = values;
    size_t from = 0;
    for (int k = 1; k < bins; ++k) {
      const size_t at =
          static_cast<size_t>(static_cast<int64_t>(k) * static_cast<int64_t>(n) / bins);
      if (at >= from) {
        std::nth_element(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                         sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
        from = at;
      }
      // -0 and 0 are one edge, named 0, whichever the selection found.
      edges.push_back(sorted[at] == 0 ? 0.0 : sorted[at]);
    }
  }
  std::vector<std::string> names(edges.size() + 1);
  for (size_t b = 0; b < names.size(); ++b) {
    const double lo = b == 0 ? low : edges[b - 1];
    const double hi = b + 1 == names.size() ? high : edges[b];
    names[b] = "[" + Number(lo) + "," + Number(hi) + (b + 1 == names.size() ? "]" : ")");
  }
  for (size_t t = 0; t < n; ++t) {
    const double x = values[t];
    // The last bin is closed: the maximum belongs to it.
    const size_t bin =
        static_cast<size_t>(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin());
    coder.Add(names[bin], static_cast<int64_t>(t + 1));
  }
  coder.Finish();
}

std::vector<double> RanksBreakingTies(std::span<const double> values, uint64_t seed) {
  // Through the mixer, as the surrogates' streams are (seeds that differ in
  // a few low bits give counters whose outputs order alike), on a stream
  // no surrogate draws.
  SplitMix64 rng = SurrogateStream(seed, uint64_t{1} << 63);
  std::vector<uint64_t> chance(values.size());
  for (uint64_t& key : chance) key = rng.Next();
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (values[a] != values[b]) return values[a] < values[b];
    return chance[a] != chance[b] ? chance[a] < chance[b] : a < b;
  });
  std::vector<double> ranks(values.size());
  for (size_t r = 0; r < order.size(); ++r) ranks[order[r]] = static_cast<double>(r);
  return ranks;
}

}  // namespace mirvo
