#include "analysis/final_stats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mirvo {
namespace {

float AddOneByOne(float sum, float term, int64_t times) {
  for (int64_t i = 0; i < times; ++i) {
    const float next = static_cast<float>(static_cast<double>(sum) + term);
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

// The shortcut gives the loop's float bit for bit: across binade edges,
// for terms that land halfway between floats (where rounding to even
// alternates), for terms that stop changing the sum, and from zero.
TEST(AddRepeatedlyTest, GivesTheLoopsFloat) {
  struct Case {
    const char* name;
    float sum;
    float term;
    int64_t times;
  };
  std::vector<Case> cases = {
      {"from zero", 0.0f, 1e-6f, 3000000},
      {"crosses 1, 2, 4", 0.75f, 3e-7f, 20000000},
      {"halfway: term is 1.5 ulp", 1.0f, 1.5f * std::ldexp(1.0f, -23), 5000000},
      // 1 - 2^-24 + 1.5 ulp lands on 1 + ulp, an odd multiple: the next
      // halfway sum rounds down to even, the ones after up.
      {"halfway after entering a binade", 1.0f - std::ldexp(1.0f, -24),
       1.5f * std::ldexp(1.0f, -23), 1000},
      {"halfway: term is half an ulp", 1.0f, std::ldexp(1.0f, -24), 1000},
      {"just above half an ulp", 1.0f, std::ldexp(1.0f, -24) * 1.0000001f, 10000000},
      {"too small to count", 16.0f, 1e-7f, 1000000},
      {"stops at a binade", 15.9f, 1e-6f, 10000000},
      {"one step", 3.0f, 0.1f, 1},
      {"no steps", 3.0f, 0.1f, 0},
      {"Shannon term of a single", 11.5f, static_cast<float>(std::log(1e7) / 1e7), 9000000},
  };
  std::mt19937_64 random(5);
  for (int i = 0; i < 200; ++i) {
    const float sum = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(random),
                                 static_cast<int>(random() % 10) - 3);
    const float term = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(random),
                                  -static_cast<int>(random() % 26) - 4);
    cases.push_back({"random", sum, term, static_cast<int64_t>(random() % 3000000)});
  }
  for (const Case& c : cases) {
    const float want = AddOneByOne(c.sum, c.term, c.times);
    const float got = AddRepeatedly(c.sum, c.term, c.times);
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
        << c.name << ": " << c.sum << " + " << c.times << " x " << c.term << " gave " << got
        << ", the loop " << want;
  }
}

}  // namespace
}  // namespace mirvo
