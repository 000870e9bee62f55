// What -x adds to the final statistics: for each pattern length the tail
// probability of chi^2, the entropy rate, the excess entropy and two
// bias-corrected block entropies; for the whole series its Lempel-Ziv
// complexity. Everything is computed in double precision from the counts.
#ifndef MIRVO_ANALYSIS_EXTENDED_STATS_H_
#define MIRVO_ANALYSIS_EXTENDED_STATS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/count_levels.h"
#include "analysis/final_stats.h"
#include "analysis/pattern_list.h"
#include "analysis/permutation_entropy.h"
#include "mirvo/limits.h"

namespace mirvo {

// The extended row of one length C, beside the final row of the same C.
struct ExtendedStatsRecord {
  int C = 0;
  // The test of independent codes. At C = 1 the upper tail of the final
  // row's chi^2 on its df (equally likely codes). At C >= 2 the tail of the
  // likelihood-ratio statistic G of a Markov chain of order C - 1 against
  // independent codes (Anderson and Goodman 1957, Ann. Math. Stat. 28:89,
  // section 3.5), G = 2 sum_w n(w) ln(n(w) M / (n'(v) m(a))) over the M
  // windows w = va of length C, n'(v) the windows that start with v and
  // m(a) those that end with a, on (K - 1)(K^(C-1) - 1) df: unlike the
  // final row's chi^2, whose windows overlap, G has that chi-square law
  // under independence. None when there is no df.
  std::optional<double> p;
  // log10 of that tail, kept where p itself underflows to 0.
  std::optional<double> log10p;
  // The cells of the test break Cochran's rule (Cochran 1954, Biometrics
  // 10:417-451, p. 420): some expected count below 1, or more than 20% of
  // them below 5; the chi-square law of p is then a poor guide. At C = 1
  // the K cells expect N / K each; at C >= 2 the cells are every context v
  // of C - 1 codes by every code a, expecting n'(v) m(a) / M, and a context
  // never seen expects 0.
  bool sparse = false;
  double h = 0;             // entropy rate, bits per code
  double E = 0;             // excess entropy, bits
  double HsMM = 0;          // Miller-Madow corrected Hs, nats
  double HsCS = 0;          // Chao-Shen coverage-adjusted Hs, nats, at most C ln K
  // NSB posterior mean and standard deviation of the entropy, nats, over
  // the K^C possible patterns; none past kNsbMaxAlphabet patterns.
  std::optional<double> HsNSB;
  std::optional<double> sdNSB;
};

// Cochran's rule for the chi-square approximation of a count statistic
// (see ExtendedStatsRecord::sparse): no expected count below
// kLeastExpectedPerCell and at most kThinCellShare of them below
// kSparseExpectedPerCell.
inline constexpr double kSparseExpectedPerCell = 5;
inline constexpr double kLeastExpectedPerCell = 1;
inline constexpr double kThinCellShare = 0.2;

// Longest series whose Lempel-Ziv complexity is computed: every length a
// run takes. The parsing (lempel_ziv.h) holds some 8 bytes per code (0.8
// GB at 10^8 codes, 8 GB at 10^9; its 32-bit suffix array holds any of
// them) and takes about 0.02 s per 10^6 codes on 8 threads.
inline constexpr int kMaxLempelZivLength = kLongestSeries;
// From this many codes on, a run parses its series on a thread beside the
// counting; below, a thread would cost more than the parsing (a few ms).
inline constexpr int kLempelZivThreadFrom = 1 << 16;

struct LempelZivComplexity {
  bool computed = true;  // false past kMaxLempelZivLength codes
  // Not computed because the series is several segments, which one
  // parsing would read as one.
  bool segmented = false;
  int phrases = 0;
  // phrases * log_K(N) / N; none when it has no base (K < 2).
  std::optional<double> normalized;
};

// Everything -x reports: one record per final row, in the same order, and
// the complexity of the whole series; for ordinal patterns (-ordinal) their
// entropy.
struct ExtendedStats {
  std::vector<ExtendedStatsRecord> rows;
  LempelZivComplexity lempelZiv;
  std::optional<PermutationEntropy> permutation;
};

// Q(df / 2, chi2 / 2), the probability that a chi-square variable with df
// degrees of freedom exceeds chi2. df must be positive.
double ChiSquareTail(double chi2, double df);
// log10 of the same tail, finite wherever chi2 is (-inf for an infinite
// chi2). df must be positive.
double ChiSquareLog10Tail(double chi2, double df);

// Block entropies of one length from the counts of its distinct patterns,
// in nats; the number of windows is the sum of the counts.
struct BlockEntropies {
  double Hs = 0;    // plug-in -sum p ln p
  double HsMM = 0;  // Miller-Madow
  double HsCS = 0;  // Chao-Shen
};
// From levels, summed in the order given.
BlockEntropies CalcBlockEntropies(std::span<const CountLevel> levels);
// From counts, each run of equal neighbours a level.
BlockEntropies CalcBlockEntropies(std::span<const int32_t> counts);

// What one length's extended row reads of its counts, whichever counter
// produced them: the levels by descending count (patterns seen once
// included), and the expected counts summed over the row's own cells (of
// every pattern at C = 1, of those seen more than once past it, added in
// list order) with the number of those cells.
struct LengthCounts {
  int C = 0;
  std::vector<CountLevel> levels;
  double ownExpected = 0;
  int64_t ownCells = 0;
};
// From a list ordered by descending count (as lists are).
LengthCounts LengthCountsOf(const PatternList& list);
// From a compact list, with the sum of its records' expected counts.
LengthCounts LengthCountsOf(const CompactList& compact, double ownExpected);

// A pattern of length C - 1 some of whose windows no window of length C
// extends (the last window of the series, or of a segment): its count at
// C - 1 and how many of its windows are such.
struct UnextendedPattern {
  int64_t count = 0;
  int64_t windows = 0;
};

// The extended row of length C = counts.C. At C > 1 `shorter` holds the
// counts of C - 1, `ends` its patterns with windows that do not extend, and
// `lastCodes` how many windows of length C end in each code (one entry a
// code of the series, in any order); at C = 1 none is read. `row` is the
// final row of the same length, K the number of states of the series.
ExtendedStatsRecord CalcExtendedStats(const LengthCounts& counts, const LengthCounts* shorter,
                                      std::span<const UnextendedPattern> ends,
                                      const FinalStatsRecord& row, int K,
                                      std::span<const int64_t> lastCodes = {});

// The number of phrases of the Lempel-Ziv (1976) parsing of `codes` and its
// normalised value; K is the number of distinct codes. `wait` is handed
// to LempelZivPhrases.
template <typename Code>
LempelZivComplexity CalcLempelZiv(std::basic_string_view<Code> codes, int K,
                                  const std::function<void()>& wait = nullptr);
inline LempelZivComplexity CalcLempelZiv(std::string_view codes, int K) {
  return CalcLempelZiv<char>(codes, K);
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_EXTENDED_STATS_H_
