/*
 * Words what the reading of the data found: status lines go out through progress_, while doubts
 * about the data are stored in the text behind warning_. Ignored, InexactIntegers and PoolingBins
 * each assign that text whole, so a later warning replaces an earlier one. The methods get their
 * counts as arguments and keep nothing else between calls; Missing and PoolingBins also consult
 * options_ to choose their wording.
 */
#include "run/read_progress.h"

#include <algorithm>

#include "analysis/permutation_entropy.h"
#include "base/error.h"
#include "base/printable.h"
#include "report/token_report.h"

namespace mirvo {

// There is no default case: a step without a case of its own prints nothing.
void ReadProgress::Reading(Step step) {
  switch (step) {
    case Step::kLetters:
      progress_->Write("MIRVO: Reading data from file....\n");
      break;
    case Step::kTokens:
      progress_->Write("MIRVO: Reading tokens from file....\n");
      break;
    case Step::kColumn:
      progress_->Write("MIRVO: Reading a column of a table from file....\n");
      break;
    case Step::kMeasured:
      progress_->Write("MIRVO: Reading measured values from file....\n");
      break;
    case Step::kFasta:
      progress_->Write("MIRVO: Reading FASTA records from file....\n");
      break;
    case Step::kGrouped:
      progress_->Write("MIRVO: Reading a column of a table grouped by an id column from file....\n");
      break;
  }
}

// The advice follows a fixed precedence: FASTA first, then a table, and -tokens when the data look
// like neither. The first ignored byte goes through Printable, as it may be a control character
// that would upset the terminal.
void ReadProgress::Ignored(const IgnoredBytes& ignored) {
  // What the data look like decides the advice.
  const std::string advice =
      ignored.looksFasta
          ? "; the data look like FASTA records: read them with " + Mention("-fasta") + ".\n"
      : ignored.looksTable ? "; the data look like a table: read one of its columns with " +
                                 Mention("-column NAME") + " (or its number).\n"
                           : "; for states written as words or numbers use " + Mention("-tokens") +
                                 ".\n";
  // Looking numeric decides only when nothing more specific was seen, as the fields of a table may
  // be numbers too. This warning replaces the general one entirely, so the count and the line of
  // the first byte are not given.
  if (ignored.looksNumeric && !ignored.looksTable && !ignored.looksFasta) {
    *warning_ =
        "MIRVO warning: the data look like measured values, not letters; turn them into "
        "states with " + Mention("-ordinal M") + " or " + Mention("-bins N") + " (or " +
        Mention("-tokens") + " if each number is a label).\n";
    return;
  }
  *warning_ = "MIRVO warning: " + std::to_string(ignored.count) +
              (ignored.count == 1 ? " byte that is" : " bytes that are") +
              " neither a letter nor white space ignored, the first '" +
              Printable(std::string_view(&ignored.first, 1)) + "' on line " +
              std::to_string(ignored.firstLine) + advice;
}

// The sentence is built in pieces, and only the last call ends the line. With a tab, 3 groups and
// one dropped field it reads "Column x of a tab-separated table in 3 series by column id, 1 empty
// field skipped."
void ReadProgress::ColumnDone(const ColumnRead& read, std::string_view by, size_t groups) {
  // Which column of what table was read, the series it made, and the
  // fields skipped.
  progress_->Printf("MIRVO: Column %s of a %s-separated table", Printable(read.column).c_str(),
                   read.separator == '\t'  ? "tab"
                   : read.separator == ';' ? "semicolon"
                   : read.separator == ' ' ? "blank"
                                           : "comma");
  // An empty `by` means no grouping, and `groups` is then left unused.
  if (!by.empty()) {
    progress_->Printf(" in %zu series by column %s", groups, Printable(by).c_str());
  }
  if (read.dropped > 0) {
    progress_->Printf(", %lld empty field%s skipped", static_cast<long long>(read.dropped),
                     read.dropped == 1 ? "" : "s");
  }
  progress_->Write(".\n");
}

// A double holds every integer up to 2^53 = 9007199254740992, but not the next one:
// 9007199254740993 is read as the same double, so the two compare equal.
void ReadProgress::InexactIntegers(int64_t count, int64_t firstLine) {
  *warning_ = "MIRVO warning: " + std::to_string(count) + " integer" + (count == 1 ? "" : "s") +
              " of 2^53 or more, the first on line " + std::to_string(firstLine) +
              ", read as the nearest double: integers that differ may tie in the ordinal "
              "patterns.\n";
}

// A positive how.ordinal selects the wording for order patterns; otherwise how.bins describes the
// result.
void ReadProgress::Symbolized(size_t values, int64_t dropped, const Symbolization& how,
                              const SymbolizationReport& report) {
  progress_->Printf("MIRVO: %zu values", values);
  if (dropped > 0) {
    progress_->Printf(" (%lld missing or not finite, skipped)", static_cast<long long>(dropped));
  }
  if (how.ordinal > 0) {
    progress_->Printf("; ordinal patterns of %d values %d apart: %lld of the %lld possible occur, ",
                     how.ordinal, how.delay, static_cast<long long>(report.occurring),
                     static_cast<long long>(report.possible));
    const int64_t unseen = report.possible - report.occurring;
    // A pattern of M values D apart spans (M - 1) * D + 1 values, which leaves values - (M - 1) *
    // D starting places: 10 values with M = 3 and D = 2 give 6. The product is taken in 64 bits
    // because a long delay could overflow an int, and a series shorter than one pattern gives 0
    // instead of a negative count.
    const int64_t windows =
        std::max<int64_t>(0, static_cast<int64_t>(values) - int64_t{how.ordinal - 1} * how.delay);
    // A pattern absent from a short series may be missing by chance, so "forbidden" is said only
    // when ForbiddenKnown accepts the number of windows for this many patterns.
    if (ForbiddenKnown(windows, report.possible)) {
      progress_->Printf("%lld never (forbidden).\n", static_cast<long long>(unseen));
    } else {
      progress_->Printf(
          "%lld not seen (%lld windows, fewer than %lld times the %lld patterns, are too few to "
          "call them forbidden).\n",
          static_cast<long long>(unseen), static_cast<long long>(windows),
          static_cast<long long>(kForbiddenWindowsPerPattern),
          static_cast<long long>(report.possible));
    }
  } else {
    progress_->Printf(" in %d %s bins.\n", how.bins, how.widthBins ? "equal-width" : "quantile");
  }
}

// With splitting on, labels and empty fields count together: 3 labels and 2 empty fields in 4
// segments read as 5 missing values. Fewer than two segments means that nothing was parted.
// Without splitting only labels are reported here; empty fields alone print nothing, as ColumnDone
// has its own count of them.
void ReadProgress::Missing(int64_t labels, int64_t empty, size_t segments) {
  if (options_.splitMissing && labels + empty > 0 && segments >= 2) {
    const int64_t n = labels + empty;
    const size_t parts = std::max<size_t>(segments, 1);
    progress_->Printf("MIRVO: %lld missing value%s split the series into %zu segment%s.\n",
                     static_cast<long long>(n), n == 1 ? "" : "s", parts, parts == 1 ? "" : "s");
  } else if (options_.splitMissing && labels + empty > 0) {
    // Only at the ends (or everywhere): nothing split.
    const int64_t n = labels + empty;
    progress_->Printf("MIRVO: %lld missing value%s dropped, none between two codes.\n",
                     static_cast<long long>(n), n == 1 ? "" : "s");
  } else if (labels > 0) {
    progress_->Printf("MIRVO: %lld label%s read as missing (-na) skipped.\n",
                     static_cast<long long>(labels), labels == 1 ? "" : "s");
  }
}

// N is cast to int, so it has to lie in the int range.
void ReadProgress::States(std::span<const TokenState> states, int64_t N) {
  WriteTokenTable(states, static_cast<int>(N), *progress_);
}

// The line is printed even when nothing was dropped, then with "0 bytes".
void ReadProgress::Records(size_t records, int64_t dropped) {
  progress_->Printf(
      "MIRVO: %zu record%s; %lld byte%s of sequence other than A, C, G and T dropped, each "
      "ending a segment.\n",
      records, records == 1 ? "" : "s", static_cast<long long>(dropped), dropped == 1 ? "" : "s");
}

// As an example, two series of 4 bins each give 4 names in the pool if all their edges agree, and
// 8 if none are shared; `bins` is that total.
void ReadProgress::PoolingBins(size_t series, size_t bins) {
  // Each file is binned by its own values; the pool codes bins by their
  // names, which files share only where their edges agree.
  *warning_ = "MIRVO warning: the " + std::to_string(series) +
              " series are binned each by its own " +
              (options_.widthBins ? "range" : "quantiles") +
              ", and the pool takes their bins as states by name (" + std::to_string(bins) +
              " bins in all); for bins common to all, bin the values before pooling.\n";
}

}  // namespace mirvo
