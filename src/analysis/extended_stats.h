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

namespace mirvo {

// The extended row of one length C, beside the final row of the same C.
struct ExtendedStatsRecord {
  int C = 0;
  std::optional<double> p;  // upper tail of chi^2 on df; none when df = 0
  // log10 of that tail, kept where p itself underflows to 0.
  std::optional<double> log10p;
  // The mean expected count of the row's own cells is below
  // kSparseExpectedPerCell: the chi-square law of p is then a poor guide.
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

// The usual rule for the chi-square approximation of a count statistic
// (Cochran 1954, Biometrics 10:417): an expected count of at least 5 per
// cell. A row is sparse when the mean expected count of its own cells is
// below it: of the codes at C = 1 (N / K), of the patterns seen more than
// once at C > 1. The pooled cell of the patterns seen once is left out of
// the mean, as its large expected count would hide how thin the others
// are; a row with no cell of its own is sparse.
inline constexpr double kSparseExpectedPerCell = 5;

// Longest series whose Lempel-Ziv complexity is computed: the parsing
// (lempel_ziv.h) holds some 8 bytes per code and takes about 0.02 s per
// 10^6 codes on 8 threads (0.1 s on one), so that a run under -max stays
// within about 1 GB and ten seconds for it.
inline constexpr int kMaxLempelZivLength = 1 << 26;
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
double ChiSquareTail(double chi2, int df);
// log10 of the same tail, finite wherever chi2 is (-inf for an infinite
// chi2). df must be positive.
double ChiSquareLog10Tail(double chi2, int df);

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
// counts of C - 1 and `ends` its patterns with windows that do not extend;
// at C = 1 neither is read. `row` is the final row of the same length, K
// the number of states of the series.
ExtendedStatsRecord CalcExtendedStats(const LengthCounts& counts, const LengthCounts* shorter,
                                      std::span<const UnextendedPattern> ends,
                                      const FinalStatsRecord& row, int K);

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
