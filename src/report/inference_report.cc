#include "report/inference_report.h"

#include "report/stats_report.h"

namespace mirvo {

namespace {

void WriteHeading(std::string_view title, Output& out) {
  out.Write("\n\n\n");
  out.Write(kRule);
  out.Char('\n');
  out.Write(title);
  out.Char('\n');
  out.Write(kRule);
  out.Char('\n');
}

}  // namespace

void WriteMarkovOrder(const MarkovOrderSelection& selection, Output& out) {
  out.Write("\n\n\n");
  WriteTableHead(
      "                       Markov Order Selection",
      "   k   log-lik (nats)   params          AIC          BIC          G     df          p", out);
  for (const MarkovOrderRow& row : selection.rows) {
    out.Printf("%4d %16.4f %8lld %12.4f %12.4f", row.k, row.logLikelihood,
               static_cast<long long>(row.parameters), row.aic, row.bic);
    if (row.G) {
      out.Printf(" %10.4f %6lld", *row.G, static_cast<long long>(row.df));
    } else {
      out.Printf(" %10c %6c", '-', '-');
    }
    if (row.p) {
      out.Printf(" %10.2e\n", *row.p);
    } else {
      out.Printf(" %10c\n", '-');
    }
  }
  out.Write(kRule);
  out.Printf(
      "\nMIRVO: %lld observations after the first %d codes. Order chosen by BIC: %d, by AIC: "
      "%d,\n       by likelihood-ratio tests at the 5%% level: %d.\n",
      static_cast<long long>(selection.observations), selection.skip, selection.byBic,
      selection.byAic, selection.byLikelihoodRatio);
}

void WriteSurrogateTests(const SurrogateTests& tests, const std::vector<FinalStatsRecord>& finals,
                         bool cnz, Output& out) {
  WriteHeading("                           Surrogate Tests", out);
  out.Printf("MIRVO: %d shuffled surrogates (the same codes in random order), seed %llu.\n",
             tests.B, static_cast<unsigned long long>(tests.seed));
  out.Write("   C        Hs      p(Hs)        Ht      p(Ht)      chi^2   p(chi^2)\n");
  out.Write(kRule);
  out.Char('\n');
  size_t shown = 0;
  for (const FinalStatsRecord& r : finals) {
    if (!FinalRowShown(r, cnz)) continue;
    const SurrogateRow& s = tests.rows[shown++];
    out.Int(r.C, 4);
    out.Char(' ');
    out.Fixed3(r.Hs, 9);
    out.Printf(" %10.2e ", s.pHs);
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
}

}  // namespace mirvo
