// The counts of one length's patterns as levels (how many patterns have
// each count): all that the entropies of -x and the Markov fits read,
// whichever counter produced the counts, in far less room than one count
// per pattern.
#ifndef MIRVO_ANALYSIS_COUNT_LEVELS_H_
#define MIRVO_ANALYSIS_COUNT_LEVELS_H_

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/compensated_sum.h"
#include "analysis/pattern_list.h"

namespace mirvo {

struct CountLevel {
  int64_t count = 0;     // occurrences of each pattern of the level
  int64_t patterns = 0;  // patterns with that count
};

// Each run of equal counts among `items` a level, in their order;
// countOf(item) gives an item's count.
template <typename Items, typename CountOf>
std::vector<CountLevel> LevelsOfRuns(const Items& items, CountOf countOf) {
  std::vector<CountLevel> levels;
  for (const auto& item : items) {
    const int64_t count = countOf(item);
    if (levels.empty() || levels.back().count != count) levels.push_back({count, 0});
    ++levels.back().patterns;
  }
  return levels;
}

// The levels of a compact list by descending count, its patterns seen once
// (which it holds no records for) last.
inline std::vector<CountLevel> LevelsOf(const CompactList& compact) {
  std::vector<CountLevel> levels;
  uint32_t begin = 0;
  for (const CompactList::Level& level : compact.levels) {
    levels.push_back({level.count, static_cast<int64_t>(level.end - begin)});
    begin = level.end;
  }
  if (compact.omittedSingles > 0) levels.push_back({1, compact.omittedSingles});
  return levels;
}

// The levels of a list in list order, where equal counts stand together
// by descending count, its patterns seen once left out (if any) last.
inline std::vector<CountLevel> LevelsOf(const PatternList& list) {
  std::vector<CountLevel> levels =
      LevelsOfRuns(list.records, [](const PatternNode& node) { return node.count; });
  if (list.omittedSingles > 0) levels.push_back({1, list.omittedSingles});
  return levels;
}

// Adds n ln n of every pattern of the levels to `sum`, level by level in
// the order given (patterns seen once add 0).
inline void AddCountLogs(std::span<const CountLevel> levels, CompensatedSum* sum) {
  for (const CountLevel& level : levels) {
    if (level.count <= 1) continue;
    const double n = static_cast<double>(level.count);
    sum->Add(static_cast<double>(level.patterns) * (n * std::log(n)));
  }
}

// That sum alone, compensated: good to about 3 u of it.
inline double CountLogSum(std::span<const CountLevel> levels) {
  CompensatedSum sum;
  AddCountLogs(levels, &sum);
  return sum.value();
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COUNT_LEVELS_H_
