#include "analysis/doubled_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

// The finder against the definition, an O(n C) loop over the windows:
// every pattern that is followed by itself somewhere.
TEST(FindDoubledKeysTest, FindsThePatternsFollowedByThemselves) {
  struct Case {
    std::string name;
    std::string codes;
    std::vector<int> lengths;
  };
  std::vector<Case> cases = {
      {"too short", "ABA", {1, 2}},
      {"exactly doubled", "ABCABC", {1, 3}},
      {"one code, the longest length", std::string(200, 'A'), {1, 2, 63, kLongestDoubled}},
      {"a run inside", "CAGT" + std::string(90, 'A') + "TTGACA", {1, 2, 5, 17}},
  };
  SplitMix64 rng(3);
  // Periodic stretches (long runs of doubled windows), random text over
  // 2, 4 and 52 codes, and a stretch that crosses many 64-position words.
  for (const int k : {2, 4, 52}) {
    std::string codes;
    while (codes.size() < 3000) {
      if (rng.Below(4) == 0) {
        const size_t period = 1 + rng.Below(9);
        const std::string block = codes.size() >= period ? codes.substr(codes.size() - period) : "A";
        for (size_t r = 0; r < 3 + rng.Below(40); ++r) codes += block;
      } else {
        const uint64_t r = rng.Below(static_cast<uint64_t>(k));
        codes.push_back(static_cast<char>(r < 26 ? 'A' + r : 'a' + (r - 26)));
      }
    }
    std::vector<int> lengths;
    // Keys of C codes must fit: 57 bits, 1 to 6 bits a code.
    for (int C = 1; C * (k == 2 ? 1 : k == 4 ? 2 : 6) <= kKeyBits; C += C < 10 ? 1 : 7) lengths.push_back(C);
    cases.push_back({"mixed, " + std::to_string(k) + " codes", codes, lengths});
  }
  for (const Case& c : cases) {
    PackedCodes packed(c.codes);
    packed.Pack();
    KeySet found;
    for (const int C : c.lengths) {
      const size_t n = c.codes.size(), len = static_cast<size_t>(C);
      const uint64_t mask = TopBits(packed.codeBits() * C);
      std::set<uint64_t> expected;
      for (size_t j = 0; j + 2 * len <= n; ++j) {
        if (c.codes.compare(j, len, c.codes, j + len, len) == 0) expected.insert(packed.KeyAt(j) & mask);
      }
      FindDoubledKeys(packed, C, &found);
      std::set<uint64_t> got;
      found.ForEach([&](uint64_t key) { got.insert(key); });
      EXPECT_EQ(got, expected) << c.name << " C=" << C;
      EXPECT_EQ(found.size(), expected.size()) << c.name << " C=" << C;
    }
  }
}

}  // namespace
}  // namespace mirvo
