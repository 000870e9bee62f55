// The Lempel-Ziv (1976) complexity of a sequence: the number of phrases of
// its parsing, in N log N time or less and some 8 bytes per code, with
// the quadratic scan that defines it beside it as the reference.
//
// The parsing cuts the sequence, left to right, into the shortest pieces
// that cannot be copied from what precedes them, a copy being allowed to
// overlap the piece (Lempel and Ziv 1976, IEEE Trans. Inf. Theory 22:75).
// The piece at position l is one code longer than the longest previous
// factor at l, the longest prefix of s[l..] that starts at some i < l, or
// reaches the end as a copy.
#ifndef MIRVO_ANALYSIS_LEMPEL_ZIV_H_
#define MIRVO_ANALYSIS_LEMPEL_ZIV_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace mirvo {

// The start positions of the suffixes of s in lexicographic order (a
// shorter suffix before its extensions): from 262144 codes on by buckets on
// several threads (bucket_suffix_sort.h) where the suffixes part within a
// few hundred codes, else in linear time by SA-IS (Nong, Zhang and Chan
// 2009) in some 5 bytes per code, its long levels' LMS substrings named on
// threads (lms_sort.h). Throws std::bad_alloc when memory runs out.
template <typename Code>
std::vector<uint32_t> SuffixArray(std::basic_string_view<Code> s);

// The phrases of s (0 for an empty one). The longest previous factor at a
// phrase start is the longer common prefix with the two suffixes nearest in
// suffix order that start earlier (Crochemore and Ilie 2008, Inf. Process.
// Lett. 106:75), found with the suffix array below and a stack; the common
// prefixes are compared code by code, which costs no more than the phrases'
// lengths. `wait`, if given, is called once before the suffix array is
// held for the search for the neighbours (some 8 bytes per code), so that
// a caller running the parsing beside other work can hold it there until
// that work has given back its memory: a text the bucket sort will sort
// (its probe tells) is sorted after the wait, one left to SA-IS before it
// and held through it. `threads` (0: up to 8 from 262144
// codes on, else 1) is how many threads search the neighbours and parse;
// any count gives the same phrases. Throws std::bad_alloc when memory runs
// out.
template <typename Code>
int64_t LempelZivPhrases(std::basic_string_view<Code> s,
                         const std::function<void()>& wait = nullptr, int threads = 0);

// The same count by the scan of Kaspar and Schuster (1987, Phys. Rev. A
// 36:842), about N^2 comparisons: the definition, for tests.
template <typename Code>
int64_t LempelZivPhrasesByScan(std::basic_string_view<Code> s);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_LEMPEL_ZIV_H_
