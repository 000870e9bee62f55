/*
 * Writes the results of a coupling analysis as text, CSV or JSON. Each writer takes the same
 * CouplingResults and prints the transfer entropy if it is present and the mutual information if
 * it has rows, so either part can stand alone. The text report lays out its tables by hand, while
 * CSV and JSON take their columns from ColumnsOf and hand over each result through a ColumnRow
 * that points into the caller's data. `input` is dereferenced at once in all three and must be
 * set.
 */
#include "report/coupling_report.h"

#include <string>

#include "base/printable.h"
#include "report/inference_report.h"
#include "report/report_writer.h"
#include "report/result_columns.h"
#include "report/stats_report.h"

namespace mirvo {

namespace {

// Column names come from the user's data, so the text report passes them through Printable; CSV
// and JSON quote them in their own way.
std::string Column(const std::string& name) { return Printable(name); }

}  // namespace

void WriteCouplingText(const CouplingResults& r, Output& out) {
  const CoupledInput& in = *r.input;
  if (r.transfer) {
    const TransferEntropyResult& t = *r.transfer;
    WriteHeading("                          Transfer Entropy", out);
    // The temporary strings behind these c_str() calls live until the end of the full statement,
    // so the pointers are valid throughout Printf.
    out.Printf("MIRVO: From %s (the source) to %s (the target)%s%s, history k = %d, over %zu series.\n",
               Column(in.source).c_str(), Column(in.target).c_str(),
               in.given.empty() ? "" : ", given ", in.given.empty() ? "" : Column(in.given).c_str(),
               t.k, in.groups);
    out.Write("         N          TE (bits)          G          df           p    log10(p)\n");
    out.Write(kRule);
    out.Char('\n');
    // The " *" on a sparse row is explained by the note below the table, which hangs on the same
    // flag.
    out.Printf("%10lld %18.6f %10.3f %11.0f %11.3e %11.3f%s\n", static_cast<long long>(t.N), t.TE,
               t.G, t.df, t.p, t.log10p, t.sparse ? " *" : "");
    out.Write(kRule);
    out.Char('\n');
    if (t.sparse) {
      out.Write(
          "MIRVO: *: fewer than 5 observations a cell of the table; the chi-square law of G\n"
          "       is not to be trusted there: test with -shuffle.\n");
    }
    // `band` is read without a check, so whoever sets pSurrogate must set it too. The patterns are
    // one code longer than the kept start: keep = 2 prints "3-pattern".
    if (t.pSurrogate) {
      out.Printf(
          "MIRVO: %d surrogate sources keeping their first %d codes and count of every\n"
          "       %d-pattern, seed %llu: p = %.3e; their TE from %.6f to %.6f (2.5%%-97.5%%).\n",
          t.B, t.keep, t.keep + 1, static_cast<unsigned long long>(t.seed), *t.pSurrogate,
          t.band->q025, t.band->q975);
    }
  }
  if (!r.mutual.empty()) {
    WriteHeading("                     Lagged Mutual Information", out);
    out.Printf("MIRVO: %s at t against %s at t + lag, over %zu series.\n",
               Column(in.other).c_str(), Column(in.target).c_str(), in.groups);
    out.Write("   lag          N      MI (bits)          G          df           p\n");
    out.Write(kRule);
    out.Char('\n');
    for (const MutualInformationRow& m : r.mutual) {
      out.Printf("%6d %10lld %14.6f %10.3f %11.0f %11.3e\n", m.lag, static_cast<long long>(m.N),
                 m.MI, m.G, m.df, m.p);
    }
    out.Write(kRule);
    out.Char('\n');
  }
}

void WriteCouplingCsv(const CouplingResults& r, Output& out) {
  const CoupledInput& in = *r.input;
  if (r.transfer) {
    const std::vector<const ResultColumn*> columns = ColumnsOf(ResultTable::kTransfer, kInCsv);
    // These three names are not among the columns of ColumnsOf, so this head and the three fields
    // written below must keep the same order and number.
    out.Write("source,target,given,");
    out.Write(CsvHead(std::vector<ResultTable>{ResultTable::kTransfer}));
    out.Write("\r\n");
    out.Write(CsvField(in.source) + "," + CsvField(in.target) + "," + CsvField(in.given) + ",");
    ColumnRow row;
    // Points into the optional held by `r`, without a copy; the row must not outlive the results.
    row.transfer = &*r.transfer;
    WriteCsvFields(columns, row, out);
    out.Write("\r\n");
  }
  if (!r.mutual.empty()) {
    // The blank line parts two tables with different heads, and is left out when the mutual
    // information stands alone.
    if (r.transfer) out.Write("\r\n");
    const std::vector<const ResultColumn*> columns = ColumnsOf(ResultTable::kMutual, kInCsv);
    out.Write(CsvHead(std::vector<ResultTable>{ResultTable::kMutual}));
    out.Write("\r\n");
    for (const MutualInformationRow& m : r.mutual) {
      ColumnRow row;
      row.mutual = &m;
      WriteCsvFields(columns, row, out);
      out.Write("\r\n");
    }
  }
}

void WriteCouplingJson(const CouplingResults& r, std::string_view file, Output& out) {
  const CoupledInput& in = *r.input;
  out.Write("{\"file\":" + JsonString(file) + ",\"records\":" + std::to_string(in.records) +
            ",\"dropped\":" + std::to_string(in.dropped) + ",\"series\":" +
            std::to_string(in.groups) + ",\"segments\":" + std::to_string(in.names.size()));
  if (r.transfer) {
    const TransferEntropyResult& t = *r.transfer;
    // An absent condition is written as null, so a reader can tell it from a column name. The
    // closing comma relies on at least one member following from WriteJsonMembers.
    out.Write(",\n\"transfer_entropy\":{\"source\":" + JsonString(in.source) + ",\"target\":" +
              JsonString(in.target) + ",\"given\":" +
              (in.given.empty() ? std::string("null") : JsonString(in.given)) + ",");
    ColumnRow row;
    row.transfer = &t;
    WriteJsonMembers(ColumnsOf(ResultTable::kTransfer, kInJson), row, out);
    // Written whether or not a surrogate test was run, unlike the text report, which shows them
    // only with its p.
    out.Write(",\"B\":" + std::to_string(t.B) + ",\"keep\":" + std::to_string(t.keep) +
              ",\"seed\":" + std::to_string(t.seed) + "}");
  }
  if (!r.mutual.empty()) {
    out.Write(",\n\"mutual_information\":{\"x\":" + JsonString(in.other) + ",\"y\":" +
              JsonString(in.target) + ",\"rows\":[");
    // The rows are asked for by index, and each points at an element of r.mutual, which stays
    // unchanged during the call.
    WriteJsonRows(ResultTable::kMutual, r.mutual.size(), [&r](size_t i) {
      ColumnRow row;
      row.mutual = &r.mutual[i];
      return row;
    }, out);
    out.Write("]}");
  }
  // Closes the object opened with "file"; both optional parts begin with their own comma, so the
  // JSON stays well formed with either, both or neither.
  out.Write("}\n");
}

}  // namespace mirvo
