#include "report/stats_report.h"

namespace mirvo {

namespace {

void WriteRule(Output& out) {
  out.Write(kRule);
  out.Char('\n');
}

}  // namespace

void WritePartialStats(const PatternList& list, std::string_view codes, Output& out) {
  WriteRule(out);
  out.Write("                         Partial Statistics\n");
  WriteRule(out);
  out.Write(" Code (C=");
  out.Int(list.length, 0);
  out.Write(")         rep?  Freq   Ex Freq    Pr-Obs    Shan     Sq Dev\n");
  WriteRule(out);
  const int limit = list.count() - static_cast<int>(list.pooledCount);
  int j = 0;
  for (const PatternNode& node : list.records) {
    out.PadRight(list.Text(node, codes), 20);  // "%-20s %-2c %4d "
    out.Char(' ');
    out.Char(node.rep);
    out.Write("  ");
    out.Int(node.count, 4);
    out.Char(' ');
    const bool shown = j <= limit;
    if (shown) {
      out.Fixed3(node.expFreq, 9);
    } else {
      out.CharField('-', 9);
    }
    out.Char(' ');
    out.Fixed3(node.prObs, 9);
    out.Char(' ');
    out.Fixed3(node.shan, 9);
    out.Char(' ');
    if (shown) {
      out.Fixed3(node.sqDev, 9);
    } else {
      out.CharField('-', 9);
    }
    out.Char('\n');
    ++j;
  }
  out.Char('\n');
}

bool WriteFinalStats(const std::vector<FinalStatsRecord>& finals, bool cnz, Output& out) {
  out.Write("\n\n\n");
  WriteRule(out);
  out.Write("                          Final Statistics\n");
  WriteRule(out);
  out.Write("   C   trM     Ht        Dl      chi^2      df     N*    Phi^2      Hs\n");
  WriteRule(out);
  int C = 0;
  for (const FinalStatsRecord& r : finals) {
    ++C;
    if (r.trM <= 0 && cnz) continue;
    out.Int(C, 4);
    out.Char(' ');
    out.Int(r.trM, 4);
    out.Char(' ');
    if (r.trM > 0) {
      out.Fixed3(r.Ht, 9);
      out.Char(' ');
      out.Fixed3(r.Dl, 9);
    } else {
      out.CharField('-', 9);
      out.Char(' ');
      out.CharField('-', 9);
    }
    out.Char(' ');
    out.Fixed3(r.chi2, 9);
    out.Char(' ');
    out.Int(r.df, 5);
    out.Char(' ');
    out.Int(r.nStar, 6);
    out.Char(' ');
    out.Fixed3(r.phi2, 9);
    out.Char(' ');
    out.Fixed3(r.Hs, 9);
    out.Char('\n');
  }
  WriteRule(out);
  return false;
}

}  // namespace mirvo
