// The project's own random numbers for surrogate series: SplitMix64 and a
// Fisher-Yates shuffle, written out so that the same seed gives the same
// surrogates on every machine, compiler and standard library.
#ifndef MIRVO_BASE_RANDOM_H_
#define MIRVO_BASE_RANDOM_H_

#include <cstdint>
#include <string_view>
#include <string>

namespace mirvo {

// Seed of the surrogates (and of ties broken by chance) when -seed is not
// given.
inline constexpr uint64_t kDefaultSeed = 1;

// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number
// generators", OOPSLA 2014): a 64-bit counter advanced by the golden-ratio
// increment and put through a fixed mixing function.
class SplitMix64 {
 public:
  static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;

  explicit SplitMix64(uint64_t state) : state_(state) {}

  uint64_t Next() {
    uint64_t z = (state_ += kGamma);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform on 0 .. bound - 1 (bound >= 1), without modulo bias: outputs
  // below 2^64 mod bound are drawn again.
  uint64_t Below(uint64_t bound) {
    const uint64_t threshold = (0 - bound) % bound;
    for (;;) {
      const uint64_t x = Next();
      if (x >= threshold) return x % bound;
    }
  }

 private:
  uint64_t state_;
};

// The generator of surrogate number b (from 0) of a run with seed `seed`:
// each surrogate has its own stream, so the surrogates do not depend on the
// order or the thread in which they are drawn.
inline SplitMix64 SurrogateStream(uint64_t seed, uint64_t b) {
  SplitMix64 mixer(seed ^ (b * SplitMix64::kGamma));
  return SplitMix64(mixer.Next());
}

// The seed of the surrogates of the series named `name` among many in a
// run of seed `seed`: the first output of SplitMix64 from seed xor the
// 64-bit FNV-1a hash of the name (Fowler, Noll and Vo), so that each series
// draws its own surrogates, the same whatever else runs beside it or in
// which order.
inline uint64_t SeriesSeed(uint64_t seed, std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char ch : name) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 0x100000001b3ull;
  }
  SplitMix64 mixer(seed ^ hash);
  return mixer.Next();
}

// Fisher-Yates (Durstenfeld's form, Knuth TAOCP vol. 2, 3.4.2, algorithm P):
// every permutation of `codes` (a string of codes, a vector of values)
// equally likely.
template <typename Sequence>
inline void Shuffle(Sequence* codes, SplitMix64* rng) {
  for (size_t i = codes->size(); i > 1; --i) {
    const size_t j = static_cast<size_t>(rng->Below(i));
    std::swap((*codes)[i - 1], (*codes)[j]);
  }
}

}  // namespace mirvo

#endif  // MIRVO_BASE_RANDOM_H_
