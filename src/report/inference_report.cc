/*
 * Prints the Markov orders, the surrogate p-values and the bootstrap limits as text tables, each
 * with notes on how to read it. The order table takes its fields from the shared column list; the
 * other two set theirs by hand, to widths that have to match their literal head lines. Those two
 * walk finals beside a table that has rows for the shown lengths only, so cnz has to select the
 * same lengths that table was made for.
 */
#include "report/inference_report.h"

#include <cmath>

#include "report/result_columns.h"
#include "report/stats_report.h"

namespace mirvo {

// The title is not padded here: callers put the spaces that centre it into the string.
void WriteHeading(std::string_view title, Output& out) {
  out.Write("\n\n\n");
  out.Write(kRule);
  out.Char('\n');
  out.Write(title);
  out.Char('\n');
  out.Write(kRule);
  out.Char('\n');
}

namespace {

}  // namespace

void WriteMarkovOrder(const MarkovOrderSelection& selection, Output& out) {
  out.Write("\n\n\n");
  WriteTableHead("                       Markov Order Selection",
                 "   k   log-lik (nats)   params          AIC          BIC          HQC          G"
                 "     df          p",
                 out);
  // The list decides the fields and their order while the head above is a literal, so a change to
  // one needs the same change in the other.
  const std::vector<const ResultColumn*> columns = ColumnsOf(ResultTable::kOrder);
  for (const MarkovOrderRow& order : selection.rows) {
    ColumnRow row;
    row.order = &order;
    WriteTextFields(columns, row, out);
    out.Char('\n');
  }
  out.Write(kRule);
  out.Printf(
      "\nMIRVO: %lld observations after the first %d codes. Order chosen by BIC: %d, by AIC: "
      "%d,\n       by HQC: %d, by likelihood-ratio tests at the 5%% level: %d.\n",
      static_cast<long long>(selection.observations), selection.skip, selection.byBic,
      selection.byAic, selection.byHqc, selection.byLikelihoodRatio);
  // Each context has one probability per state and they sum to 1, which leaves states - 1 free: 3
  // states at order 2 give 9 x 2 = 18 parameters.
  if (selection.count == ParameterCount::kFull) {
    out.Printf("MIRVO: Parameters of order k: %d^k x %d (every state after every context).\n",
               selection.states, selection.states - 1);
  } else {
    out.Write("MIRVO: Parameters of order k: the transitions seen, less one per context seen.\n");
  }
  // Fewer orders were fitted than asked for, and the number of states decides which reason is
  // given.
  if (selection.largest() < selection.requested) {
    if (selection.states <= 1) {
      out.Write("MIRVO: Orders above 1 not fitted: with one state every order predicts alike.\n");
    } else {
      out.Printf(
          "MIRVO: Orders above %d not fitted: a chain of a higher order has more parameters "
          "(%d^k x %d) than the %lld observations.\n",
          selection.largest(), selection.states, selection.states - 1,
          static_cast<long long>(selection.observations));
    }
  }
  // A choice at the edge of the search may only mean that the better, higher order was not tried.
  if (selection.atLimit()) {
    out.Printf("MIRVO: An order chosen is %d, the largest searched: the search may be too short.\n",
               selection.largest());
  }
  if (!selection.homogeneity.empty()) {
    // Anderson and Goodman (1957): the series' transition counts against
    // the pooled ones, order by order.
    out.Printf(
        "\nMIRVO: Do the %d series follow one chain? G of each series' transitions against the "
        "pooled ones:\n",
        selection.series);
    out.Write("   k              G         df          p\n");
    for (const HomogeneityRow& row : selection.homogeneity) {
      out.Printf("%4d %14.3f %10.0f ", row.k, row.G, row.df);
      // The dash fills 10 characters like the number it replaces, so the column stays aligned.
      if (row.p) {
        out.Printf("%10.3e\n", *row.p);
      } else {
        out.Write("         -\n");
      }
    }
    out.Write(
        "MIRVO: A small p says the series differ at that order: pooling them mixes chains, "
        "which inflates\n       the memory the pooled series shows.\n");
  }
}

void WriteSurrogateTests(const SurrogateTests& tests, const std::vector<FinalStatsRecord>& finals,
                         bool cnz, Output& out) {
  WriteHeading("                           Surrogate Tests", out);
  // Tested before keep, because surrogates of the values are described without it.
  if (tests.values) {
    out.Printf(
        "MIRVO: %d surrogates of the measured values in random order, each coded again (the "
        "null: i.i.d. values), seed %llu.\n",
        tests.B, static_cast<unsigned long long>(tests.seed));
  } else if (tests.keep == 0) {
    out.Printf("MIRVO: %d shuffled surrogates (the same codes in random order), seed %llu.\n",
               tests.B, static_cast<unsigned long long>(tests.seed));
  } else {
    // A keep of 2 reads as the same first 2 codes and the same count of every 3-pattern.
    out.Printf(
        "MIRVO: %d surrogates with the same first %d codes and count of every %d-pattern, seed "
        "%llu.\n",
        tests.B, tests.keep, tests.keep + 1, static_cast<unsigned long long>(tests.seed));
  }
  out.Write("   C        Hs      p(Hs)        Ht      p(Ht)      chi^2   p(chi^2)\n");
  out.Write(kRule);
  out.Char('\n');
  // Moves on only for rows that are shown, so tests.rows has to hold one row for each of them, in
  // the order of finals.
  size_t shown = 0;
  for (const FinalStatsRecord& r : finals) {
    if (!FinalRowShown(r, cnz)) continue;
    const SurrogateRow& s = tests.rows[shown++];
    out.Int(r.C, 4);
    out.Char(' ');
    out.Fixed3(r.Hs, 9);
    out.Printf(" %10.2e ", s.pHs);
    // Ht is undefined without a trace; the dash takes the same 9 characters, and p(Ht) is printed
    // either way.
    if (r.trM > 0) {
      out.Fixed3(r.Ht, 9);
    } else {
      out.CharField('-', 9);
    }
    out.Printf(" %10.2e ", s.pHt);
    out.Fixed3(r.chi2, 10);
    out.Printf(" %10.2e\n", s.pChi2);
  }
  out.Write(kRule);
  out.Char('\n');
  // With B = 999 the step is 1/1000 = 0.001, so smaller differences between two p-values cannot
  // show.
  out.Printf(
      "MIRVO: A p steps by 1/(B + 1) = %.3g; near 0.05 its Monte-Carlo standard error is %.2g.\n",
      tests.resolution(), tests.errorNear005());
  // One p over all the lengths together, printed only where it was computed.
  if (tests.familywise) {
    out.Printf(
        "MIRVO: Over all lengths shown (the largest standardised statistic): p(Hs) = %.2e,\n"
        "       p(chi^2) = %.2e.\n",
        tests.familywise->pHs, tests.familywise->pChi2);
  }
}

void WriteBootstrapLimits(const BootstrapLimits& limits, const std::vector<FinalStatsRecord>& finals,
                          bool cnz, Output& out) {
  WriteHeading("                           Bootstrap Limits", out);
  out.Printf(
      "MIRVO: %d series from the Markov chain of order %d fitted to the series, seed %llu;\n"
      "       95%% bias-corrected percentile intervals of their estimates (Efron 1981).\n",
      limits.B, limits.keep, static_cast<unsigned long long>(limits.seed));
  out.Write("   C        Hs   2.5% Hs  97.5% Hs         h    2.5% h   97.5% h\n");
  out.Write(kRule);
  out.Char('\n');
  size_t shown = 0;
  double before = 0;  // Hs of the length before, 0 before C = 1
  for (const FinalStatsRecord& r : finals) {
    // The gain in Hs over the length before, in bits: 0.693 at C = 1 and 1.386 at C = 2 give h =
    // 0.693 / 0.693 = 1 at C = 2. This needs finals to hold successive lengths from 1 on.
    const double h = (r.Hs - before) / std::log(2.0);
    // Stands before the test that skips hidden rows: otherwise the h after a hidden length would
    // cover the gain of two lengths.
    before = r.Hs;
    if (!FinalRowShown(r, cnz)) continue;
    const BootstrapRow& b = limits.rows[shown++];
    out.Int(r.C, 4);
    out.Char(' ');
    out.Fixed3(r.Hs, 9);
    // Prints one end of an interval, or a dash of the same width where the row has none.
    const auto limit = [&out](const std::optional<SurrogateRow::Band>& band, bool high) {
      out.Char(' ');
      if (band) {
        out.Fixed3(high ? band->q975 : band->q025, 9);
      } else {
        out.CharField('-', 9);
      }
    };
    limit(b.Hs, false);
    limit(b.Hs, true);
    out.Char(' ');
    out.Fixed3(h, 9);
    limit(b.h, false);
    limit(b.h, true);
    out.Char('\n');
  }
  out.Write(kRule);
  out.Char('\n');
  out.Write(
      "MIRVO: Hs in nats, h = (Hs(C) - Hs(C - 1)) / ln 2 in bits per code. The chain's draws\n"
      "       keep the series' dependence; the limits assume the chain fits it.\n");
}

}  // namespace mirvo
