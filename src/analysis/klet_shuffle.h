// Surrogates that keep a series' memory up to order k: random sequences
// with the same first k codes and the same count of every (k+1)-pattern.
#ifndef MIRVO_ANALYSIS_KLET_SHUFFLE_H_
#define MIRVO_ANALYSIS_KLET_SHUFFLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.h"

namespace mirvo {

// The graph of one series, built once and drawn from many times (from any
// number of threads: Draw does not change it).
//
// Contract: for 1 <= k < codes.size(), Draw returns a sequence drawn
// uniformly from all sequences of the same length with the same first k
// codes and the same count of every pattern of k + 1 codes (which fixes the
// last k codes too). Such a sequence is an Eulerian path through the
// multigraph whose vertices are the k-patterns and whose edges are the
// windows of k + 1 codes, from its first k codes to its last k; a uniform
// random one is found by choosing, for every vertex but the last, its last
// exit from a random spanning arborescence towards the last vertex
// (Wilson's algorithm, 1996), ordering each vertex's other exits at random
// and walking (Kandel, Matias, Unger and Winkler 1996, Adv. Appl. Math.
// 17:397; for k = 1 the shuffle of Altschul and Erickson 1985). Every
// sequence corresponds to the same number of orders of the equal edges,
// so the sequences are equally likely. Time and memory O(N) per draw after
// O(N) hashing of the k-patterns once. k = 0 is Shuffle (random.h).
template <typename Code>
class BasicKletShuffle {
 public:
  BasicKletShuffle(std::basic_string_view<Code> codes, int k);
  // One surrogate, into `out`.
  void Draw(SplitMix64* rng, std::basic_string<Code>* out) const;

 private:
  int k_;
  std::basic_string<Code> prefix_;  // the first k codes
  int start_ = 0;
  int end_ = 0;
  // Out-edges of vertex v: edges_[first_[v] .. first_[v + 1]), each the
  // vertex it leads to and the code it adds.
  std::vector<int32_t> first_;
  std::vector<int32_t> target_;
  std::vector<Code> code_;
};

using KletShuffle = BasicKletShuffle<char>;

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_KLET_SHUFFLE_H_
