// The suffix array of a text whose suffixes part within a few hundred
// codes, on several threads: a quick path beside the linear-time SA-IS of
// lempel_ziv.h, which stays the reference and the way for texts with long
// repeats, where this one gives up.
//
// The suffixes are dealt into buckets by their first few codes (one
// counting pass, per thread over a slice of the text), and each bucket, on
// whichever thread takes it, is sorted by its suffixes' next codes packed
// into a 64-bit key, then equal keys by the codes after them, and so
// on (a multikey sort by whole words, as in Bentley and Sedgewick 1997,
// SODA, on packed codes). A key past the end holds zeros, below every code,
// so a shorter suffix comes before its extensions. Each suffix's first key
// is read once; the further keys, for suffixes that share their first
// codes, are bounded by kTieKeysPerCode per code and kMaxTieKeys deep, so
// that a text of long repeats costs little more than its first pass before
// the caller sorts it by SA-IS instead. Time O(N log N) for a text whose
// suffixes part within a bounded prefix; memory the output and, per
// thread, 32 bytes for each suffix of the bucket it sorts (its keys, and
// the radix passes' room).
#ifndef MIRVO_ANALYSIS_BUCKET_SUFFIX_SORT_H_
#define MIRVO_ANALYSIS_BUCKET_SUFFIX_SORT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvo {

// The tie passes, over all buckets, read at most this many further keys
// per code of the text (10^7 text-like codes need 0.78): a text where most
// suffixes share long prefixes is given up after a pass or two more.
inline constexpr size_t kTieKeysPerCode = 2;
// Suffixes still equal after this many keys (64 codes a key for two
// letters, 10 for 52) give the text up.
inline constexpr int kMaxTieKeys = 48;

// Writes into sa[0 .. s.size()) the start positions of the suffixes of s
// in lexicographic order (a shorter suffix before its extensions) and
// returns true, or returns false, with sa's contents unspecified, when the
// text's suffixes share prefixes past the bounds above. Uses up to
// `threads` threads (this one among them; fewer when no more can be
// started). s.size() below 2^32 - 1. Throws std::bad_alloc when memory
// runs out.
template <typename Code>
bool BucketSuffixSort(std::basic_string_view<Code> s, uint32_t* sa, int threads);

// The probe sorts the largest buckets that hold a kProbeEvery-th of the
// suffixes.
inline constexpr size_t kProbeEvery = 16;

// Whether BucketSuffixSort would sort s, guessed from the same sort of the
// largest buckets that hold a kProbeEvery-th of the suffixes (with twice
// their share of the budget of ties: where suffixes share prefixes, these
// buckets share the most), in a small part of its time and of its 4 bytes
// per code, the array not kept. A text whose suffixes share long prefixes
// throughout (a block written twice, a period) gives itself away there; one
// whose long repeats fall only in smaller buckets passes, and the sort then
// gives it up. Throws std::bad_alloc when memory runs out.
template <typename Code>
bool ProbeBucketSort(std::basic_string_view<Code> s, int threads);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_BUCKET_SUFFIX_SORT_H_
