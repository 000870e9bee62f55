/*
 * Lays out the partial, final and extended tables as fixed-width text in an Output that the caller
 * passes in. The three table writers can be called separately and share the rule line. The final
 * rows take their widths from the column descriptions, while the partial and extended rows have
 * widths written here, so changing one means changing the literal heading above it too. One row
 * filter serves the final and extended tables, which therefore show the same lengths when given
 * the same finals and cnz.
 */
#include "report/stats_report.h"

#include "report/result_columns.h"

namespace mirvo {

namespace {

void WriteRule(Output& out) {
  out.Write(kRule);
  out.Char('\n');
}

}  // namespace

void WriteTableHead(std::string_view title, std::string_view columns, Output& out) {
  WriteRule(out);
  out.Write(title);
  out.Char('\n');
  WriteRule(out);
  out.Write(columns);
  out.Char('\n');
  WriteRule(out);
}

namespace {


// Everything of a row after its pattern text: "%-2c %4d %9.3f" and
// " %9.3f %9.3f %9.3f\n", or dashes in place of expFreq and sqDev.
void WriteRowTail(const PatternNode& node, bool shown, Output& out) {
  out.Char(' ');
  out.Char(node.rep);
  out.Write("  ");
  out.Int(node.count, 4);
  out.Char(' ');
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
}

// Compares just the fields WriteRowTail prints when `shown` is false. expFreq and sqDev may
// differ, as dashes replace them. A field added to the dashed form must be compared here too, or a
// row would get another record's tail.
bool SameDashedTail(const PatternNode& a, const PatternNode& b) {
  return a.rep == b.rep && a.count == b.count && a.prObs == b.prObs && a.shan == b.shan;
}

}  // namespace

void WritePartialStats(const PatternList& list, const PatternText& text, Output& out) {
  // The head is written piece by piece because the list's length stands inside the column heading.
  WriteRule(out);
  out.Write("                         Partial Statistics\n");
  WriteRule(out);
  out.Write(" Code (C=");
  out.Int(list.length, 0);
  out.Write(")         rep?  Freq   Ex Freq    Pr-Obs    Shan     Sq Dev\n");
  WriteRule(out);
  const int limit = list.cellLimit();
  // The dashed rows after the pooled cell's first record (the patterns seen
  // once) all end alike: their tail is formatted once and copied.
  Output tail;
  // Points into list.records, which does not change during the loop, so the pointer stays valid
  // from row to row.
  const PatternNode* tailOf = nullptr;
  int j = 0;
  for (const PatternNode& node : list.records) {
    out.PadRight(text.Of(node.offset, list.length), 20);
    // The limit is inclusive: with a limit of 2, records 0, 1 and 2 show their numbers and record
    // 3 is the first with dashes.
    if (j <= limit) {
      WriteRowTail(node, true, out);
    } else {
      if (tailOf == nullptr || !SameDashedTail(*tailOf, node)) {
        // Without this the new tail would be added after the old one, and both would be copied
        // into the row.
        tail.DropPending();
        WriteRowTail(node, false, tail);
        tailOf = &node;
      }
      out.Write(tail.text());
    }
    ++j;
  }
  out.Char('\n');
}

void WriteFinalStats(const std::vector<FinalStatsRecord>& finals, bool cnz, Output& out) {
  out.Write("\n\n\n");
  WriteTableHead("                          Final Statistics",
                 "   C   trM     Ht        Dl      chi^2      df     N*    Phi^2      Hs", out);
  const std::vector<const ResultColumn*> columns = ColumnsOf(ResultTable::kFinal);
  for (const FinalStatsRecord& r : finals) {
    if (!FinalRowShown(r, cnz)) continue;
    ColumnRow row;
    row.final = &r;
    WriteTextFields(columns, row, out);
    out.Char('\n');
  }
  WriteRule(out);
}

void WriteExtendedStats(const std::vector<FinalStatsRecord>& finals, const ExtendedStats& extended,
                        bool cnz, Output& out) {
  out.Char('\n');
  WriteTableHead("                        Extended Statistics",
                 "   C          p   log10(p)          h          E      Hs_MM      Hs_CS     Hs_NSB"
                 "     sd_NSB  sparse\n"
                 // The units under their columns: the rest are pure numbers.
                 "                            bits/code       bits       nats       nats       nats"
                 "       nats",
                 out);
  bool anySparse = false;
  int longestDense = 0;
  for (size_t i = 0; i < finals.size(); ++i) {
    if (!FinalRowShown(finals[i], cnz)) continue;
    // Indexed by the position in `finals`, not by the count of rows shown, so skipped rows still
    // need a record; at() throws if one is lacking.
    const ExtendedStatsRecord& x = extended.rows.at(i);
    out.Int(x.C, 4);
    out.Char(' ');
    // Two significant decimals keep tails like 2.10e-227 readable.
    if (x.p) {
      // log10p is read on the strength of p alone, so the two must be set together; the same holds
      // for sdNSB and HsNSB below.
      out.Printf("%10.2e %10.2f", *x.p, *x.log10p);
    } else {
      out.CharField('-', 10);
      out.Char(' ');
      out.CharField('-', 10);
    }
    out.Printf(" %10.6f %10.6f %10.6f %10.6f", x.h, x.E, x.HsMM, x.HsCS);
    if (x.HsNSB) {
      out.Printf(" %10.6f %10.6f", *x.HsNSB, *x.sdNSB);
    } else {
      // Width 11 covers the separating space and the ten-wide number it replaces.
      out.CharField('-', 11);
      out.CharField('-', 11);
    }
    out.Write(x.sparse ? "       *\n" : "\n");
    anySparse = anySparse || x.sparse;
    // Keeps the last dense row shown, which is the longest because the rows are expected in
    // ascending C; 0 remains when there is none.
    if (!x.sparse) longestDense = x.C;
  }
  WriteRule(out);
  if (anySparse) {
    out.Printf(
        "MIRVO: * sparse: a cell of its test expects fewer than %g window, or over %g%% of them\n"
        "       fewer than %g (Cochran's rule); p is a poor guide there, -shuffle's p(chi^2) is\n"
        "       the calibrated test. ",
        kLeastExpectedPerCell, 100 * kThinCellShare, kSparseExpectedPerCell);
    if (longestDense > 0) {
      out.Printf("Longest length not sparse: C = %d.\n", longestDense);
    } else {
      out.Write("Every length shown is sparse.\n");
    }
  }
  const LempelZivComplexity& lz = extended.lempelZiv;
  // Tested before `computed`, so a segmented series is given this reason and not the length limit.
  if (lz.segmented) {
    out.Write("Lempel-Ziv complexity: not computed for a series of several segments\n");
  } else if (!lz.computed) {
    out.Printf("Lempel-Ziv complexity: not computed for more than %d codes\n",
               kMaxLempelZivLength);
  } else {
    out.Printf("Lempel-Ziv complexity: c = %d phrases, c log_K(N) / N = ", lz.phrases);
    if (lz.normalized) {
      out.Printf("%.6f\n", *lz.normalized);
    } else {
      out.Write("-\n");
    }
  }
  if (const auto& pe = extended.permutation) {
    out.Printf("Permutation entropy (m = %d, delay %d): H = %.6f nats, H / ln %d! = %.6f\n", pe->m,
               pe->delay, pe->H, pe->m, pe->normalized);
    // A negative count leaves out both weighted entropies and the note on ties; zero prints the
    // entropies without the note.
    if (pe->tiedWindows >= 0) {
      const auto line = [&](const char* name, const std::optional<PatternEntropy>& e) {
        out.Write(name);
        if (e) {
          out.Printf(": H = %.6f nats, H / ln %d! = %.6f\n", e->H, pe->m, e->normalized);
        } else {
          out.Write(": - (no window has any weight)\n");
        }
      };
      line("Weighted permutation entropy", pe->weighted);
      char name[64];
      // The fixed text and the longest %g output, 13 characters, come to 55, so the name fits in
      // 64 with its terminator.
      std::snprintf(name, sizeof name, "Amplitude-aware permutation entropy (A = %g)",
                    pe->amplitudeWeight);
      line(name, pe->amplitudeAware);
      if (pe->tiedWindows > 0) {
        // For example, 25 tied windows of 200 print as 12.5%.
        out.Printf(
            "MIRVO: %lld of the %lld windows (%.1f%%) hold tied values, which lower these\n"
            "       entropies on quantised data; -ties random breaks ties by chance.\n",
            static_cast<long long>(pe->tiedWindows), static_cast<long long>(pe->windows),
            100.0 * static_cast<double>(pe->tiedWindows) / static_cast<double>(pe->windows));
      }
    }
  }
}

}  // namespace mirvo
