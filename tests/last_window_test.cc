/*
 * Checks the counts from LastWindowMatches against a scan of every window. Next() takes no length,
 * so its calls must keep step with L, counted up from 1: the third call answers for the last 3
 * codes.
 */
#include "analysis/last_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace mirvo {
namespace {

// How often the last L codes occur, by comparing every window.
int64_t CountByScan(std::string_view s, size_t L) {
  // L must not exceed s.size(), or the subtraction wraps.
  const std::string_view last = s.substr(s.size() - L);
  int64_t count = 0;
  // Overlapping windows count, and so does the last one itself: 50 times A with L = 2 gives 49.
  for (size_t j = 0; j + L <= s.size(); ++j) count += s.substr(j, L) == last ? 1 : 0;
  return count;
}

TEST(LastWindowMatchesTest, EveryLengthAsByScan) {
  std::mt19937 rng(11);
  std::string random;
  for (int i = 0; i < 3000; ++i) random += "ACGT"[rng() % 4];
  const struct {
    const char* name;
    std::string s;
  } cases[] = {
      {"one code", "A"},
      {"a run", std::string(50, 'A')},
      {"period 2", "ABABABABABAB"},
      {"period 3 cut", "ABCABCABCAB"},
      {"random ACGT", random},
      {"random then its end again", random + random.substr(2900)},
  };
  for (const auto& k : cases) {
    LastWindowMatches<char> matches(k.s);
    for (size_t L = 1; L <= k.s.size(); ++L) {
      ASSERT_EQ(matches.Next(), CountByScan(k.s, L)) << k.name << ", L = " << L;
    }
  }
}

}  // namespace
}  // namespace mirvo
