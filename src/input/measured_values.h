// Turns a series of measured values (decimal numbers) into states: ordinal
// patterns (-ordinal) or bins (-bins), each state a named token, so that
// the series is then coded and analysed like any labelled one.
#ifndef MIRVO_INPUT_MEASURED_VALUES_H_
#define MIRVO_INPUT_MEASURED_VALUES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/code_sequence.h"
#include "input/token_state.h"

namespace mirvo {

// Largest and smallest ordinal pattern length: 7! = 5040 patterns already
// outnumber the states a series can hold.
inline constexpr int kMinOrdinal = 2;
inline constexpr int kMaxOrdinal = 7;
// Most bins: one state each.
inline constexpr int kMaxBins = kMaxStates;

// Largest integer up to which every integer is a double of its own (2^53):
// integers past it may read as the value of their neighbour.
inline constexpr double kLargestExactInteger = 9007199254740992.0;

// Collects values given as text, one at a time, as the token and column
// readers hand them out. A value is a decimal floating-point number
// (std::from_chars: "1e-3", "-0.5", "+2"; one sign at most), written with a
// decimal comma instead of the point under `decimalComma`; NaN and
// infinities are refused with their line, or dropped under `skipMissing`,
// as is an empty field. Anything else is an error naming the text (cut, see
// Quoted) and its line, which points to -decimal comma where the text
// reads as a number with one.
class ValueCollector {
 public:
  // Keeps at most `maxValues` values; past it reading stops when
  // `stopAtLimit` (an input that may not end), else only counts.
  ValueCollector(int64_t maxValues, bool stopAtLimit, bool skipMissing, bool decimalComma = false)
      : maxValues_(maxValues),
        stopAtLimit_(stopAtLimit),
        skipMissing_(skipMissing),
        decimalComma_(decimalComma) {}
  // False once reading can stop.
  bool Add(std::string_view text, int64_t line);
  // The values read; the length limit is fatal here.
  std::vector<double> Take();
  int64_t dropped() const { return dropped_; }
  // Integers written from kLargestExactInteger on, and the line of the first:
  // ordinal patterns may see ties among them that the data do not have.
  int64_t inexactIntegers() const { return inexact_; }
  int64_t firstInexactLine() const { return firstInexactLine_; }

 private:
  const int64_t maxValues_;
  const bool stopAtLimit_;
  const bool skipMissing_;
  const bool decimalComma_;
  int64_t inexact_ = 0;
  int64_t firstInexactLine_ = 0;
  std::vector<double> values_;
  int64_t count_ = 0;
  int64_t dropped_ = 0;
  bool stopped_ = false;
};

// How values become states.
struct Symbolization {
  // -ordinal m [-delay d]: m > 0.
  int ordinal = 0;
  int delay = 1;
  // -bins n [-binning width]: n > 0.
  int bins = 0;
  bool widthBins = false;
};

// What the symbolization found, for the report.
struct SymbolizationReport {
  // Ordinal patterns: the m! possible ones and how many occur.
  int64_t possible = 0;
  int64_t occurring = 0;
};

// The ordinal patterns of values coded fast, for series coded again and
// again (surrogates): each distinct pattern a number in order of first
// appearance, the patterns and their order the ones SymbolizeValues names.
// Holds m^m slots (3.3 MB at m = 7); not shared between threads.
class OrdinalCoder {
 public:
  OrdinalCoder(int m, int delay);
  // Codes the N - (m - 1) d patterns of `values` into `codes`, as letters
  // in a char (m <= 4: at most 4! = 24 patterns, within the 52 letters) or
  // as state numbers in a char16_t (m! <= 5040); returns how many are
  // distinct.
  template <typename Code>
  int Encode(std::span<const double> values, std::basic_string<Code>* codes);

 private:
  int m_, delay_;
  std::vector<int32_t> codeOf_;  // by pattern (its ranks as base-m digits); -1: not seen
  std::vector<int32_t> seen_;    // the slots set, to clear
};

// Codes the states of `values` into `seq` and `states` (names in order of
// first appearance, as tokens are coded).
//
// Ordinal patterns (Bandt and Pompe 2002, Phys. Rev. Lett. 88:174102): the
// state at t is the permutation that sorts x[t], x[t + d], ...,
// x[t + (m - 1) d] into ascending order, written as its indices ("021":
// x[t] smallest, then x[t + 2d], then x[t + d]); equal values keep their
// order (the earlier counts as smaller). N - (m - 1) d states.
//
// Bins: quantile bins (the default) put the sorted values s[0..N-1] in n
// classes at the edges e_k = s[floor(k N / n)], k = 1 .. n - 1; a value
// goes to the bin above every edge it reaches (x >= e_k), so equal values
// share one bin and bins between equal edges stay empty. Width bins split
// [min, max] into n equal parts at the edges min + k (max - min) / n (the
// doubles nearest them), and assign values by the same edges, so every value
// lies in the range its bin's name states; edges that rounding makes equal
// (or equal to min or max) are one, so no range is empty, and a width of
// zero or a subnormal is one bin. A bin is named by its range, "[lo,hi)"
// ("[lo,hi]" for the last), with the numbers in their shortest exact form.
// More distinct states than the letters can code is fatal.
void SymbolizeValues(const std::vector<double>& values, const Symbolization& how, int maxLength,
                     CodeSequence* seq, std::vector<TokenState>* states,
                     SymbolizationReport* report);

// The ranks 0 .. N - 1 of `values` with every tie between equal values
// broken at random from `seed`, each order of a tie equally likely: their
// ordinal patterns are the values' with ties broken by chance (-ties
// random) rather than by position.
std::vector<double> RanksBreakingTies(std::span<const double> values, uint64_t seed);

}  // namespace mirvo

#endif  // MIRVO_INPUT_MEASURED_VALUES_H_
