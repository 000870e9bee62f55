/*
 * Supplies slow but simple answers for checking the fast pattern code, and a simulation of how
 * often its p values reject. The literal routines work on a plain list: windows are looked up one
 * by one, appended or counted, and then ordered by exchanges. MapCount replaces the list walk with
 * a hash map so that long series stay feasible. ChainTestRejections instead runs the real analysis
 * on random series and tallies its rows.
 */
#include "reference.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "analysis/extended_stats.h"
#include "base/random.h"
#include "analysis/series_analysis.h"

namespace mirvo::testing {

bool PatternOnList(std::string_view text, const std::vector<RefPattern>& list, size_t* cursor) {
  *cursor = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    *cursor = i;
    if (list[i].text == text) return true;
  }
  return false;
}

std::vector<RefPattern> LiteralCount(std::string_view codes, int C) {
  std::vector<RefPattern> list;
  for (int j = 0; j + C <= static_cast<int>(codes.size()); ++j) {
    const std::string_view pattern = codes.substr(static_cast<size_t>(j), static_cast<size_t>(C));
    size_t cursor;
    // The cursor is used only on a match. For ABAB with C = 2, AB and BA are appended, then the
    // window at 2 finds AB at cursor 0, giving AB 2, BA 1.
    if (PatternOnList(pattern, list, &cursor)) {
      ++list[cursor].count;
    } else {
      list.push_back(RefPattern{std::string(pattern), 1});
    }
  }
  return list;
}

void LiteralSort(std::vector<RefPattern>* list) {
  std::vector<RefPattern>& r = *list;
  for (size_t a = 0; a < r.size(); ++a) {
    for (size_t b = a + 1; b < r.size(); ++b) {
      // Not a stable sort: counts 1, 1, 1, 2 for A, B, C, D become D, B, C, A, since the exchange
      // throws A behind its equals.
      if (r[a].count < r[b].count) std::swap(r[a], r[b]);
    }
  }
}

bool PatternInString(std::string_view text, std::string_view codes) {
  if (text.size() > codes.size()) return false;
  for (size_t i = 0; i + text.size() <= codes.size(); ++i) {
    if (codes.substr(i, text.size()) == text) return true;
  }
  return false;
}

template <typename Code>
std::vector<RefRecord> MapCount(std::basic_string_view<Code> codes, int C) {
  std::vector<RefRecord> records;
  std::unordered_map<std::basic_string_view<Code>, size_t> recordOf;
  const size_t n = codes.size(), c = static_cast<size_t>(C);
  for (size_t j = 0; j + c <= n; ++j) {
    // The keys are views into the codes, so no text is copied; the mapped value is the index the
    // new record is about to take.
    const auto [it, added] = recordOf.try_emplace(codes.substr(j, c), records.size());
    if (added) records.push_back({static_cast<int32_t>(j), 0, false});
    // Taken after the push_back, which may move the records.
    RefRecord& r = records[it->second];
    ++r.count;
    // The bound keeps the second window inside the codes. In ABAB with C = 2, AB at 0 is doubled,
    // while BA at 1 would need 5 codes.
    if (j + 2 * c <= n && codes.compare(j, c, codes, j + c, c) == 0) r.doubled = true;
  }
  return records;
}

// The template body is visible only here, so each code type in use needs its instantiation.
template std::vector<RefRecord> MapCount<char>(std::string_view, int);
template std::vector<RefRecord> MapCount<char16_t>(std::u16string_view, int);

Rejections ChainTestRejections(const std::vector<double>& weights, int n, int series, int c,
                               uint64_t seed) {
  // Seeded once for the whole run: the series differ from each other, yet the same seed repeats
  // them all.
  SplitMix64 rng(seed);
  const size_t K = weights.size();
  double total = 0;
  for (const double w : weights) total += w;
  Rejections out{std::vector<int>(static_cast<size_t>(c), 0),
                 std::vector<int>(static_cast<size_t>(c), 0)};
  std::string codes;
  for (int s = 0; s < series; ++s) {
    codes.clear();
    for (int i = 0; i < n; ++i) {
      // Inversion of the cumulative weights.
      double u = static_cast<double>(rng.Next() >> 11) * 0x1p-53 * total;
      // With weights 1 and 3, a draw of 2.5 passes the first, leaving 1.5, and picks B. The last
      // code takes whatever remains, so rounding cannot run past the weights.
      size_t k = 0;
      while (k + 1 < K && u >= weights[k]) u -= weights[k++];
      codes.push_back(static_cast<char>('A' + k));
    }
    // Counted from the drawn codes, as a rare letter may not occur in a short series.
    const int distinct = static_cast<int>(std::set<char>(codes.begin(), codes.end()).size());
    std::vector<ExtendedStatsRecord> rows;
    AnalyseSeries(codes, distinct, c, nullptr, &rows, 0);
    for (const ExtendedStatsRecord& r : rows) {
      // Skipped rows enter neither tally, so rejected over tested is the rejection rate.
      if (r.sparse || !r.p) continue;
      ++out.tested[static_cast<size_t>(r.C - 1)];
      out.rejected[static_cast<size_t>(r.C - 1)] += *r.p < 0.05;
    }
  }
  return out;
}

}  // namespace mirvo::testing
