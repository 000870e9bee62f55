// The limits of one analysis run: how long a series, how many states, how
// long and how many lines an aggregated file may hold.
#ifndef MIRVO_LIMITS_H_
#define MIRVO_LIMITS_H_

namespace mirvo {

// Most codes a sequence may hold; a longer file is rejected.
inline constexpr int kMaxListLength = 2700;
// Largest -max: counts and positions of patterns are 32-bit.
inline constexpr int kLongestSeries = 1'000'000'000;
// Most series (FASTA records, manifest lines, groups of -by) an input that
// may not end (a pipe, a device) may give: all are kept before the first is
// analysed, some hundred bytes each without their codes, so that `yes '>'`
// ends with an error at a few hundred MB instead of growing without end. A
// regular file has an end, and no such bound.
inline constexpr int kMaxStreamedSeries = 1'000'000;
// Distinct codes: the 52 ASCII letters.
inline constexpr int kMaxCodes = 52;
// Longest line (word) of an aggregated file.
inline constexpr int kMaxLineLength = 80;
// Most lines an aggregated file may hold.
inline constexpr int kMaxLines = 1000;
// Codes handed out to distinct lines; 'z', the 52nd letter, is kept back
// for the lines pooled under -Az.
inline constexpr int kMaxLineCodes = kMaxCodes - 1;

}  // namespace mirvo

#endif  // MIRVO_LIMITS_H_
