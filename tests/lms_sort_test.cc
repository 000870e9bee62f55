// The names of the LMS substrings on threads against their definition: the
// rank of each substring among the distinct ones, compared value by value.
#include "analysis/lms_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

// Codes 1 .. K - 1 closed by the sentinel 0, each as 2 v + 1 where its
// suffix is smaller than the next (S-type), else 2 v: the suffix types by
// their definition, from the back.
template <typename Typed>
std::vector<Typed> Typed_(const std::vector<uint32_t>& codes) {
  const size_t n = codes.size() + 1;
  std::vector<bool> stype(n);
  stype[n - 1] = true;
  const auto code = [&](size_t i) { return i + 1 < n ? codes[i] : 0u; };
  for (size_t i = n - 1; i-- > 0;) {
    stype[i] = code(i) < code(i + 1) || (code(i) == code(i + 1) && stype[i + 1]);
  }
  std::vector<Typed> T(n);
  for (size_t i = 0; i < n; ++i) T[i] = static_cast<Typed>(2 * code(i) + (stype[i] ? 1 : 0));
  return T;
}

std::vector<uint32_t> RandomCodes(uint64_t seed, size_t n, uint32_t values) {
  SplitMix64 rng(seed);
  std::vector<uint32_t> codes(n);
  for (uint32_t& c : codes) c = 1 + static_cast<uint32_t>(rng.Below(values));
  return codes;
}

struct Case {
  const char* name;
  std::vector<uint32_t> codes;
  uint32_t values;  // the codes lie in 1 .. values
  bool names = true;  // false: a bucket too large, given up
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"one code", {1}, 1},
      {"2 letters", RandomCodes(1, 100000, 2), 2},
      {"4 letters", RandomCodes(2, 100000, 4), 4},
      {"52 letters", RandomCodes(3, 100000, 52), 52},
      {"3000 states", RandomCodes(4, 100000, 3000), 3000},
      {"a million states", RandomCodes(5, 100000, 1000000), 1000000},
  };
  // Long runs and long climbs: LMS substrings of hundreds of codes, which
  // tie past their first key.
  std::vector<uint32_t> runs = RandomCodes(6, 100000, 4);
  for (size_t i = 0; i < runs.size(); i += 997) {
    for (size_t k = 0; k < 300 && i + k < runs.size(); ++k) runs[i + k] = k < 150 ? 4 : 1 + static_cast<uint32_t>(k % 3 == 0);
  }
  cases.push_back({"runs", runs, 4});
  std::vector<uint32_t> climbs = RandomCodes(7, 100000, 52);
  for (size_t i = 0; i < climbs.size(); i += 1009) {
    for (uint32_t k = 0; k < 52 && i + k < climbs.size(); ++k) climbs[i + k] = 1 + k;
  }
  cases.push_back({"climbs", climbs, 52});
  // A block written many times: many equal substrings in each bucket.
  std::vector<uint32_t> repeated;
  const std::vector<uint32_t> block = RandomCodes(8, 3000, 52);
  while (repeated.size() < 100000) repeated.insert(repeated.end(), block.begin(), block.end());
  cases.push_back({"a block repeated", repeated, 52});
  // Period 7: a third of the text one substring, one bucket too large.
  std::vector<uint32_t> period(1000000);
  for (size_t i = 0; i < period.size(); ++i) period[i] = static_cast<uint32_t>("1231221"[i % 7] - '0');
  cases.push_back({"period 7", period, 3, false});
  return cases;
}

// The definition: the name of each LMS position, the rank of its substring
// among the distinct ones, found with a map (kEmptySlot elsewhere).
std::vector<uint32_t> Ranks(const std::vector<uint32_t>& T, size_t* distinct) {
  const size_t n = T.size();
  const auto lms = [&](size_t p) { return p > 0 && (T[p] & 1) && !(T[p - 1] & 1); };
  const auto substring = [&](size_t p) {
    size_t end = p + 1;
    while (end < n && !lms(end)) ++end;
    return std::vector<uint32_t>(T.begin() + p, T.begin() + std::min(end + 1, n));
  };
  std::map<std::vector<uint32_t>, uint32_t> ranks;
  for (size_t p = 1; p < n; ++p) {
    if (lms(p)) ranks[substring(p)] = 0;
  }
  uint32_t rank = 0;
  for (auto& entry : ranks) entry.second = rank++;
  std::vector<uint32_t> want(n, kEmptySlot);
  for (size_t p = 1; p < n; ++p) {
    if (lms(p)) want[p] = ranks[substring(p)];
  }
  *distinct = ranks.size();
  return want;
}

// Checks NameLmsSubstrings on one typed text against the ranks.
template <typename Typed>
void Check(const Case& c, const std::vector<uint32_t>& want, size_t distinct, int threads) {
  const std::vector<Typed> T = Typed_<Typed>(c.codes);
  const size_t n = T.size();
  std::vector<uint32_t> SA(n, 7);
  size_t n1 = 0;
  uint32_t names = 0;
  const std::string at = std::string(c.name) + ", " + std::to_string(sizeof(Typed)) + "-byte values, " +
                         std::to_string(threads) + " threads";
  const bool named = NameLmsSubstrings<Typed>(T.data(), n, 2 * (c.values + 1), SA.data(), &n1, &names, threads);
  ASSERT_EQ(named, c.names) << at;
  if (!named) return;
  const auto lms = [&](size_t p) { return want[p] != kEmptySlot; };
  ASSERT_EQ(n1, static_cast<size_t>(std::count_if(want.begin(), want.end(), [](uint32_t w) { return w != kEmptySlot; })))
      << at;
  EXPECT_EQ(names, distinct) << at;
  // Each position once, in the order of its name, and named as its rank.
  std::vector<bool> seen(n);
  for (size_t k = 0; k < n1; ++k) {
    const uint32_t p = SA[k];
    ASSERT_TRUE(p < n && lms(p) && !seen[p]) << at << ": slot " << k;
    seen[p] = true;
    if (k > 0) {
      ASSERT_LE(want[SA[k - 1]], want[p]) << at << ": slot " << k;
    }
  }
  for (size_t s = n1; s < n; ++s) {
    const size_t p = 2 * (s - n1);
    const bool holds = p < n && lms(p);
    const bool next = p + 1 < n && lms(p + 1);
    const uint32_t expected = holds ? want[p] : next ? want[p + 1] : kEmptySlot;
    ASSERT_EQ(SA[s], expected) << at << ": slot " << s;
  }
}

TEST(LmsSortTest, NamesAsTheirRanks) {
  for (const Case& c : Cases()) {
    size_t distinct = 0;
    const std::vector<uint32_t> want = c.names ? Ranks(Typed_<uint32_t>(c.codes), &distinct)
                                               : std::vector<uint32_t>(c.codes.size() + 1, kEmptySlot);
    for (const int threads : {1, 3, 8}) {
      if (c.values < 128) Check<uint8_t>(c, want, distinct, threads);
      if (c.values < 32768) Check<uint16_t>(c, want, distinct, threads);
      Check<uint32_t>(c, want, distinct, threads);
    }
  }
}

}  // namespace
}  // namespace mirvo
