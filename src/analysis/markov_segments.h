// Markov chains over a series of several segments (a pool of series, a
// record cut at unknown bases): orders 0 .. K fitted to every segment's
// observations at once, and the test that every series of a pool follows
// the same chain, so that a lab sees when pooling is not sound.
#ifndef MIRVO_ANALYSIS_MARKOV_SEGMENTS_H_
#define MIRVO_ANALYSIS_MARKOV_SEGMENTS_H_

#include <string_view>
#include <vector>

#include "analysis/markov_order.h"
#include "analysis/segments.h"

namespace mirvo {

// Fits orders 0 .. order as SelectMarkovOrder does, with the observations
// of each segment: its codes after its first `skip`, each predicted from
// the k codes before it inside the segment (a segment of at most `skip`
// codes gives none). `groups` gives the number of consecutive segments of
// each series of a pool (empty: one series); with two series or more each
// order's row of `homogeneity` holds the likelihood-ratio test that every
// series follows the pooled chain of that order (Anderson and Goodman
// 1957, Ann. Math. Statist. 28:89, section 3.3):
//   G = 2 sum_s sum_(c, x) n_s(c, x) ln(n_s(c, x) n(c) / (n_s(c) n(c, x))),
// on (S - 1) K^k (K - 1) degrees of freedom (S series, K states), or under
// ParameterCount::kObserved sum over contexts of (series that have it - 1)
// (successors seen - 1). Counts are kept in a hash map of packed windows:
// orders whose K^(k+1) passes 2^63 are not fitted.
template <typename Code>
MarkovOrderSelection SelectMarkovOrderInSegments(std::basic_string_view<Code> codes, int order,
                                                 int skip, ParameterCount count,
                                                 const Segments& segments,
                                                 const std::vector<int>& groups);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_MARKOV_SEGMENTS_H_
