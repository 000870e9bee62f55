// The bucket suffix sort on several threads against the definition (every
// suffix once, each below the next), and where it must give a text up.
#include "analysis/bucket_suffix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/lempel_ziv.h"
#include "base/random.h"

namespace mirvo {
namespace {

constexpr std::string_view kLetters52 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

template <typename Text>
Text Random(uint64_t seed, size_t n, size_t values) {
  SplitMix64 rng(seed);
  Text s;
  for (size_t i = 0; i < n; ++i) {
    const size_t v = rng.Below(values);
    s += static_cast<typename Text::value_type>(sizeof(typename Text::value_type) == 1
                                                    ? kLetters52[v]
                                                    : 7 * v % 65536);
  }
  return s;
}

// Words of 1 to 12 letters from a vocabulary of 500, the k-th drawn with
// weight 1 / k, written one after the other: many suffixes share a word
// or two.
std::string TextLike(uint64_t seed, size_t n) {
  SplitMix64 rng(seed);
  std::vector<std::string> words;
  for (int w = 0; w < 500; ++w) words.push_back(Random<std::string>(rng.Below(1u << 30), 1 + rng.Below(12), 52));
  std::vector<double> cumulative;
  double total = 0;
  for (int w = 1; w <= 500; ++w) cumulative.push_back(total += 1.0 / w);
  std::string s;
  while (s.size() < n) {
    const double u = total * static_cast<double>(rng.Below(1u << 30)) / (1u << 30);
    const size_t w = std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
    s += words[std::min<size_t>(w, words.size() - 1)];
  }
  s.resize(n);
  return s;
}

// Every position once, and each suffix below the next: the suffix array.
template <typename Code>
::testing::AssertionResult IsSuffixArray(std::basic_string_view<Code> s, const std::vector<uint32_t>& sa) {
  if (sa.size() != s.size()) return ::testing::AssertionFailure() << "size " << sa.size();
  std::vector<bool> seen(s.size());
  for (const uint32_t p : sa) {
    if (p >= s.size() || seen[p]) return ::testing::AssertionFailure() << "position " << p;
    seen[p] = true;
  }
  // Compared up to their first difference by a loop: a sanitizer checks
  // the whole of both ranges that one memcmp is given.
  for (size_t k = 1; k < sa.size(); ++k) {
    const auto [x, y] = std::mismatch(s.begin() + sa[k - 1], s.end(), s.begin() + sa[k], s.end());
    if (y == s.end() || (x != s.end() && *x > *y)) {
      return ::testing::AssertionFailure() << "out of order at rank " << k;
    }
  }
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* name;
  std::string s;
  bool sorts;  // false: the text must be given up
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"one code", "A", true},
      {"two codes", "BA", true},
      {"one letter, ties to the end", std::string(100, 'A'), true},
      {"iid, 2 letters", Random<std::string>(1, 70000, 2), true},
      {"iid, 4 letters", Random<std::string>(2, 100000, 4), true},
      {"iid, 52 letters", Random<std::string>(3, 100000, 52), true},
      {"iid, 52 letters, shorter than a slice per thread", Random<std::string>(4, 5, 52), true},
      {"text-like", TextLike(5, 200000), true},
  };
  // A nine times in ten: a third of the suffixes start with ten A, a
  // bucket split in place before its keys are read, and its parts again.
  std::string biased = Random<std::string>(11, 200000, 10);
  for (char& c : biased) c = c == 'A' ? 'B' : 'A';
  cases.push_back({"A nine times in ten", biased, true});
  // A repeat 20 keys deep (10 letters of 52 a key) parts; 60 keys deep, not.
  for (const size_t repeat : {200, 600}) {
    std::string s = Random<std::string>(6, 100000, 52);
    s.replace(70000, repeat, s.substr(1000, repeat));
    cases.push_back({repeat == 200 ? "iid with a repeat of 200" : "iid with a repeat of 600", s,
                     repeat == 200});
  }
  const std::string block = Random<std::string>(7, 40000, 52);
  cases.push_back({"a block twice", block + block, false});
  std::string period(100000, 'A');
  for (size_t i = 0; i < period.size(); ++i) period[i] = "ABCABBA"[i % 7];
  cases.push_back({"period 7", period, false});
  return cases;
}

TEST(BucketSuffixSortTest, SortsOrGivesUp) {
  for (const Case& c : Cases()) {
    for (const int threads : {1, 2, 3, 8}) {
      std::vector<uint32_t> sa(c.s.size());
      const bool sorted = BucketSuffixSort<char>(c.s, sa.data(), threads);
      EXPECT_EQ(sorted, c.sorts) << c.name << ", " << threads << " threads";
      if (sorted) {
        EXPECT_TRUE(IsSuffixArray<char>(c.s, sa)) << c.name << ", " << threads << " threads";
      }
    }
  }
}

TEST(BucketSuffixSortTest, TheProbeTellsLongRepeatsThroughout) {
  const std::string block = Random<std::string>(12, 100000, 52);
  std::string period(200000, 'A');
  for (size_t i = 0; i < period.size(); ++i) period[i] = "ABCABBA"[i % 7];
  const struct {
    const char* name;
    std::string s;
    bool sorts;
  } cases[] = {
      {"iid, 52 letters", Random<std::string>(13, 200000, 52), true},
      {"iid, 4 letters", Random<std::string>(14, 200000, 4), true},
      {"text-like", TextLike(15, 200000), true},
      {"a block twice", block + block, false},
      {"period 7", period, false},
  };
  for (const auto& c : cases) {
    for (const int threads : {1, 4}) {
      EXPECT_EQ(ProbeBucketSort<char>(c.s, threads), c.sorts) << c.name << ", " << threads << " threads";
    }
  }
}

TEST(BucketSuffixSortTest, StateNumbers) {
  // 10 codes a key for 40 states, 5 for 3000, 4 for 9000, 3 for all 65536
  // (17 bits a code, with the end's 0).
  for (const size_t states : {40, 3000, 9000, 65536}) {
    std::u16string s = Random<std::u16string>(states, 200000, states);
    if (states == 65536) {
      for (size_t v = 0; v < states; ++v) s += static_cast<char16_t>(v);
    }
    std::vector<uint32_t> sa(s.size());
    ASSERT_TRUE(BucketSuffixSort<char16_t>(s, sa.data(), 4)) << states;
    EXPECT_TRUE(IsSuffixArray<char16_t>(s, sa)) << states;
  }
}

TEST(BucketSuffixSortTest, TheSuffixArrayEitherWay) {
  // Long enough for the bucket sort, which sorts the first two and gives
  // the third, with its long repeat, up to SA-IS.
  std::string repeat = Random<std::string>(8, 300000, 52);
  repeat.replace(200000, 600, repeat.substr(1000, 600));
  for (const std::string& s : {Random<std::string>(9, 300000, 52), TextLike(10, 300000), repeat}) {
    EXPECT_TRUE(IsSuffixArray<char>(s, SuffixArray<char>(s))) << s.substr(0, 20);
  }
}

// Million-code texts with long repeats, which the bucket sort gives up:
// the linear-time sort names its LMS substrings on threads at the top
// level and at the next.
TEST(BucketSuffixSortTest, LongRepeatsSortedByInduction) {
  for (const size_t letters : {4, 52}) {
    std::string s = Random<std::string>(31, 1000000, letters);
    const std::string block = s.substr(0, 2000);
    for (size_t at = 20000; at + block.size() < s.size(); at += 25000) s.replace(at, block.size(), block);
    std::vector<uint32_t> sa(s.size());
    ASSERT_FALSE(BucketSuffixSort<char>(s, sa.data(), 4)) << letters << " letters";
    EXPECT_TRUE(IsSuffixArray<char>(s, SuffixArray<char>(s))) << letters << " letters";
  }
}

}  // namespace
}  // namespace mirvo
