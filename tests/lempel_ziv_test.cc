// The Lempel-Ziv parsing in linear time, and its suffix array, against the
// quadratic scan that defines it and a plain sort, on random and structured series.
#include "analysis/lempel_ziv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/bucket_suffix_sort.h"
#include "analysis/random.h"

namespace mirvo {
namespace {

constexpr std::string_view kLetters52 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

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
    cases.push_back({"iid, 52 letters", Random(seed + 100, n, kLetters52)});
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

// Long texts with long repeats, which the bucket sort gives up: the
// linear-time sort names its LMS substrings on threads at the top level
// and at the next. Checked as a permutation whose suffixes ascend (a full
// sort of a million suffixes would take long).
TEST(SuffixArrayTest, LongTextsWithLongRepeats) {
  for (const std::string_view alphabet : {std::string_view("ACGT"), kLetters52}) {
    std::string s = Random(31, 1000000, alphabet);
    const std::string block = s.substr(0, 2000);
    for (size_t at = 20000; at + block.size() < s.size(); at += 25000) s.replace(at, block.size(), block);
    std::vector<uint32_t> sa(s.size());
    ASSERT_FALSE(BucketSuffixSort<char>(s, sa.data(), 4)) << alphabet.size() << " letters";
    sa = SuffixArray<char>(s);
    ASSERT_EQ(sa.size(), s.size());
    std::vector<bool> seen(s.size());
    // Compared up to their first difference by a loop: a sanitizer checks
    // the whole of both ranges that one memcmp is given.
    const auto less = [&](size_t a, size_t b) {
      const auto [x, y] = std::mismatch(s.begin() + static_cast<std::ptrdiff_t>(a), s.end(),
                                        s.begin() + static_cast<std::ptrdiff_t>(b), s.end());
      return y == s.end() ? false : x == s.end() || *x < *y;
    };
    for (size_t k = 0; k < sa.size(); ++k) {
      ASSERT_TRUE(sa[k] < s.size() && !seen[sa[k]]) << alphabet.size() << " letters, rank " << k;
      seen[sa[k]] = true;
      if (k > 0) {
        ASSERT_TRUE(less(sa[k - 1], sa[k])) << alphabet.size() << " letters, rank " << k;
      }
    }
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
