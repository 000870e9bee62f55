// The first step of the linear-time suffix sort (lempel_ziv.cc) on several
// threads: its LMS substrings put in order, which the sort otherwise
// induces in two scans that must go one slot after the other.
//
// The text T[0 .. n) holds each value with its suffix's type in the low
// bit (2 v + 1 for S-type, 2 v for L-type), its last value the sentinel 1,
// the only value below 2. A position p > 0 is LMS where p is S-type and
// p - 1 L-type; its LMS substring runs from p to the next LMS position,
// both included (the sentinel's is itself). Two different LMS substrings
// first differ at a position inside both, since one that ended inside the
// other would make that position LMS in the other too; so ordering them
// by their typed values, position by position, is the order the inducing
// gives, but for the order of equal ones, which the naming makes one
// (Nong, Zhang and Chan 2009, "Linear suffix array construction by almost
// pure induced-sorting", DCC 2009, 193-202).
//
// The positions are dealt into buckets by the top bits of their first
// values (one counting pass, per thread over a slice of the text), and each
// bucket is sorted on whichever thread takes it, by the values packed into
// a 64-bit key and, where keys tie, by the values after them up to the end
// of the substring.
#ifndef MIRVO_ANALYSIS_LMS_SORT_H_
#define MIRVO_ANALYSIS_LMS_SORT_H_

#include <cstddef>
#include <cstdint>

namespace mirvo {

// A bucket of more LMS positions than this gives the text up to the
// inducing scans: each thread holds 16 bytes for each position of the
// bucket it sorts, and a text whose LMS substrings are mostly one (a
// period) sorts no faster this way.
inline constexpr size_t kMaxLmsBucket = size_t{1} << 16;

// The mark of a slot of SA that holds no name.
inline constexpr uint32_t kEmptySlot = UINT32_MAX;

// Names the LMS substrings of T (values below `values`), as the suffix
// sort needs them: writes the LMS positions into SA[0 .. n1) in the order
// of their substrings, and the name of the one at p, its substring's rank
// among the distinct ones (0 first), into SA[n1 + p / 2], every other slot
// of SA[n1 .. n) being kEmptySlot; sets *count to n1 and *names to how
// many distinct substrings there are, and returns true. Or returns false,
// SA's contents and the counts unspecified, where a bucket would pass
// kMaxLmsBucket. SA has n slots. Uses up to `threads` threads (this one
// among them). n below 2^32 - 1. Throws std::bad_alloc when memory runs
// out.
template <typename Typed>
bool NameLmsSubstrings(const Typed* T, size_t n, size_t values, uint32_t* SA, size_t* count,
                       uint32_t* names, int threads);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_LMS_SORT_H_
