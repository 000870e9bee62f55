// The Lempel-Ziv parsing in linear time, and its suffix array, against the
// quadratic scan that defines it and a plain sort, on random and structured series.
#include "analysis/lempel_ziv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/random.h"

namespace mirvo {
namespace {

std::string Random(uint64_t seed, size_t n, std::string_view alphabet) {
  SplitMix64 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng.Below(alphabet.size())];
  return s;
}

struct Case {
  const char* name;
  std::string s;
  int64_t phrases = -1;  // by hand, where given
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"empty", "", 0},
      {"one code", "A", 1},
      {"A | B | AA | BB | AB", "ABAABBAB", 5},
      {"the last phrase a copy to the end", "ABAB", 3},
      {"one letter repeated: A | AAAAAAA", "AAAAAAAA", 2},
      // Kaspar and Schuster's example: 0 | 001 | 10 | 100 | 1000 | 101.
      {"0001101001000101", "0001101001000101", 6},
  };
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const size_t n = 1 + static_cast<size_t>(seed * 97 % 3000);
    cases.push_back({"iid, 2 letters", Random(seed, n, "AB")});
    cases.push_back({"iid, 52 letters", Random(seed + 100, n, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")});
  }
  // Structure: periods, a block repeated with mutations, the Fibonacci word.
  cases.push_back({"period 7", std::string(3000, 'A')});
  for (size_t i = 0; i < cases.back().s.size(); ++i) cases.back().s[i] = "ABCABBA"[i % 7];
  std::string mutated = Random(7, 200, "ACGT");
  for (int k = 0; k < 20; ++k) {
    std::string copy = mutated.substr(mutated.size() - 200);
    copy[static_cast<size_t>(k * 7 % 200)] = 'T';
    mutated += copy;
  }
  cases.push_back({"a block repeated with mutations", mutated});
  std::string a = "A", b = "AB";
  while (b.size() < 5000) {
    const std::string c = b + a;
    a = b;
    b = c;
  }
  cases.push_back({"Fibonacci word", b});
  return cases;
}

TEST(SuffixArrayTest, TheSuffixesInOrder) {
  for (const Case& c : Cases()) {
    std::vector<uint32_t> want(c.s.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint32_t>(i);
    const std::string_view s = c.s;
    std::sort(want.begin(), want.end(),
              [&](uint32_t a, uint32_t b) { return s.substr(a) < s.substr(b); });
    EXPECT_EQ(SuffixArray<char>(s), want) << c.name << ", N = " << c.s.size();
  }
}

TEST(LempelZivTest, SameAsTheScanThatDefinesIt) {
  for (const Case& c : Cases()) {
    const int64_t scan = LempelZivPhrasesByScan<char>(c.s);
    if (c.phrases >= 0) {
      EXPECT_EQ(scan, c.phrases) << c.name;
    }
    EXPECT_EQ(LempelZivPhrases<char>(c.s), scan) << c.name << ", N = " << c.s.size();
    // On threads, each a slice of the neighbour search and of the parsing.
    for (const int threads : {2, 3, 8}) {
      EXPECT_EQ(LempelZivPhrases<char>(c.s, nullptr, threads), scan)
          << c.name << ", N = " << c.s.size() << ", " << threads << " threads";
    }
    // And as state numbers.
    std::u16string states(c.s.begin(), c.s.end());
    EXPECT_EQ(LempelZivPhrases<char16_t>(states), scan) << c.name;
  }
}

}  // namespace
}  // namespace mirvo
