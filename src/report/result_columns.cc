/*
 * Describes each result column once, in a static table: its name, unit, type, result table, the
 * forms it appears in, and a function that reads its value from a row. The CSV head, the CSV, JSON
 * and text rows and the help text are made from these descriptions, usually picked by ColumnsOf,
 * so names and order agree between a head and its rows. A caller fills a ColumnRow with pointers
 * to records, and each reader follows just the pointer of its own table, which must be set. Values
 * travel as optional doubles, and the column's type decides how they are printed.
 */
#include "report/result_columns.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "report/report_writer.h"

namespace mirvo {

namespace {

// Stands for a value that does not exist. The writers turn it into an empty CSV field, a JSON null
// or a dash in the text tables.
constexpr ColumnValue kNoValue{};

// Counts and flags pass through here as well as reals. A double holds each integer up to 2^53
// exactly, and the writers turn the number back into an integer or a truth value by the column's
// type.
ColumnValue Exact(double v) { return {v, true}; }
// For statistics whose record says whether they are to be read as float or double. With wide
// wrongly set, the float nearest 0.7 would print as 0.699999988079071.
ColumnValue Stored(double v, bool wide) { return {v, wide}; }
// An empty optional goes into the value as it is and so counts as no value; the readers that use
// this need no test of their own.
ColumnValue Maybe(const std::optional<double>& v) { return {v, true}; }

// The 2.5% or 97.5% quantile of a surrogate band, none where the values
// were not kept.
ColumnValue Low(const std::optional<SurrogateRow::Band>& band) {
  // The transfer entropy and bootstrap columns come through here too, so their limits have to be
  // held in the same band type as the surrogates'.
  return band ? Exact(band->q025) : kNoValue;
}
// Low and High test the same optional, so a row has both limits of a statistic or neither.
ColumnValue High(const std::optional<SurrogateRow::Band>& band) {
  return band ? Exact(band->q975) : kNoValue;
}
// EntropyOf and NormalizedOf look at the same optional, so WPE and WPE_normalized are filled
// together or empty together, and likewise the AAPE pair.
ColumnValue EntropyOf(const std::optional<PatternEntropy>& e) {
  return e ? Exact(e->H) : kNoValue;
}
ColumnValue NormalizedOf(const std::optional<PatternEntropy>& e) {
  return e ? Exact(e->normalized) : kNoValue;
}

using enum ColumnType;
using enum ResultTable;

// Keeps a column out of the CSV table. The forms are bits that ColumnsOf tests with &, so one
// column can serve several of them.
constexpr unsigned kJsonAndNumpy = kInJson | kInNumpy;
// For columns whose text form is laid out elsewhere. Only columns with a field of their own, such
// as those of the final and order tables, are meant to go through WriteTextFields.
constexpr TextField kByWriter{};
// Precision 3 with 'f' is the pair that WriteTextFields sends to Fixed3 and not to Printf.
constexpr TextField kFixed3Of9{'f', 9, 3};

// The order of each table is that of its CSV and JSON rows and its numpy
// columns; readers of the CSV count on it, so a new column goes last.
const ResultColumn kColumns[] = {
    // The partial tables: their text and JSON writers run over millions of
    // records and spell their fields out; the numpy columns come from here.
    {"text", "", kText, kPartial, "", kJsonAndNumpy, kByWriter, "Code",
     [](const ColumnRow&) { return kNoValue; }},
    {"rep", "", kText, kPartial, "", kJsonAndNumpy, kByWriter, "rep? (y: can repeat at once)",
     [](const ColumnRow&) { return kNoValue; }},
    {"count", "", kCount, kPartial, "", kJsonAndNumpy, kByWriter, "Freq",
     [](const ColumnRow& r) { return Exact(r.pattern->count); }},
    // The first window of each pattern, for callers that merge counts in
    // first-occurrence order.
    {"offset", "", kCount, kPartial, "", kInNumpy, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.pattern->offset); }},
    {"expFreq", "", kStat, kPartial, "", kJsonAndNumpy, kByWriter, "Ex Freq",
     [](const ColumnRow& r) { return r.shown ? Stored(r.pattern->expFreq, r.wide) : kNoValue; }},
    {"prObs", "", kStat, kPartial, "", kJsonAndNumpy, kByWriter, "Pr-Obs",
     [](const ColumnRow& r) { return Stored(r.pattern->prObs, r.wide); }},
    {"shan", "nats", kStat, kPartial, "", kJsonAndNumpy, kByWriter, "\nShan (p ln(1/p), nats)",
     [](const ColumnRow& r) { return Stored(r.pattern->shan, r.wide); }},
    {"sqDev", "", kStat, kPartial, "", kJsonAndNumpy, kByWriter, "Sq Dev (O ln(O/E))",
     [](const ColumnRow& r) { return r.shown ? Stored(r.pattern->sqDev, r.wide) : kNoValue; }},

    // Ht and Dl are dashes where the trace is zero (log2 0).
    {"C", "codes", kCount, kFinal, "", kEverywhere, {'d', 4, 0}, "C (pattern length)",
     [](const ColumnRow& r) { return Exact(r.final->C); }},
    {"trM", "", kCount, kFinal, "", kEverywhere, {'d', 4, 0}, "trM (trace)",
     [](const ColumnRow& r) { return Exact(r.final->trM); }},
    {"Ht", "bits per code", kStat, kFinal, "", kEverywhere, kFixed3Of9,
     "Ht (log2(trM) / C, bits per\ncode)",
     [](const ColumnRow& r) { return r.final->trM > 0 ? Stored(r.final->Ht, r.final->wide) : kNoValue; }},
    {"Dl", "", kStat, kFinal, "", kEverywhere, kFixed3Of9, "Dl (e^Ht)",
     [](const ColumnRow& r) { return r.final->trM > 0 ? Stored(r.final->Dl, r.final->wide) : kNoValue; }},
    {"chi2", "", kStat, kFinal, "", kEverywhere, kFixed3Of9, "chi^2",
     [](const ColumnRow& r) { return Stored(r.final->chi2, r.final->wide); }},
    {"df", "", kCount, kFinal, "", kEverywhere, {'d', 5, 0}, "df",
     [](const ColumnRow& r) { return Exact(r.final->df); }},
    {"N_star", "", kCount, kFinal, "", kEverywhere, {'d', 6, 0}, "N* (windows)",
     [](const ColumnRow& r) { return Exact(r.final->nStar); }},
    {"Phi2", "", kStat, kFinal, "", kEverywhere, kFixed3Of9, "Phi^2 (chi^2 / N*)",
     [](const ColumnRow& r) { return Stored(r.final->phi2, r.final->wide); }},
    {"Hs", "nats", kStat, kFinal, "", kEverywhere, kFixed3Of9,
     "\nHs (Shannon entropy of the patterns of length C, nats)",
     [](const ColumnRow& r) { return Stored(r.final->Hs, r.final->wide); }},

    // The text table of -x orders them as a reader compares them (p beside
    // its log); its writer prints them itself.
    {"p", "", kReal, kExtended, "-x", kEverywhere, kByWriter,
     "p and log10(p) (at C = 1 the tail of chi^2 on df, past it that of\n"
     "the likelihood-ratio test of a chain of order C - 1 against\n"
     "independent codes)",
     [](const ColumnRow& r) { return Maybe(r.extended->p); }},
    {"h", "bits per code", kReal, kExtended, "-x", kEverywhere, kByWriter,
     "h (entropy rate, bits per code)", [](const ColumnRow& r) { return Exact(r.extended->h); }},
    {"E", "bits", kReal, kExtended, "-x", kEverywhere, kByWriter, "E (excess\nentropy, bits)",
     [](const ColumnRow& r) { return Exact(r.extended->E); }},
    {"Hs_MM", "nats", kReal, kExtended, "-x", kEverywhere, kByWriter,
     "Hs_MM, Hs_CS, Hs_NSB and sd_NSB (estimates of Hs and\nthe NSB sd, nats)",
     [](const ColumnRow& r) { return Exact(r.extended->HsMM); }},
    {"Hs_CS", "nats", kReal, kExtended, "-x", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.extended->HsCS); }},
    {"log10_p", "", kReal, kExtended, "-x", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Maybe(r.extended->log10p); }},
    {"sparse", "", kBool, kExtended, "-x", kEverywhere, kByWriter,
     "sparse (*: the test's cells break Cochran's rule)",
     [](const ColumnRow& r) { return Exact(r.extended->sparse ? 1 : 0); }},
    {"Hs_NSB", "nats", kReal, kExtended, "-x", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Maybe(r.extended->HsNSB); }},
    {"sd_NSB", "nats", kReal, kExtended, "-x", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Maybe(r.extended->sdNSB); }},

    // A CSV row has its length already; the surrogates' rows of JSON and
    // numpy stand alone and carry it. The quantiles are none where too
    // many surrogates ran to keep their values.
    {"C", "codes", kCount, kSurrogate, "-shuffle", kJsonAndNumpy, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.surrogate->C); }},
    {"p_Hs", "", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter,
     "p_Hs, p_Ht, p_chi2 (surrogate p-values), q025_Hs, q975_Hs, q025_h,\nq975_h, q025_chi2, "
     "q975_chi2 (the surrogates' 2.5% and 97.5%\nquantiles)",
     [](const ColumnRow& r) { return Exact(r.surrogate->pHs); }},
    {"p_Ht", "", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.surrogate->pHt); }},
    {"p_chi2", "", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.surrogate->pChi2); }},
    {"q025_Hs", "nats", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Low(r.surrogate->Hs); }},
    {"q975_Hs", "nats", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.surrogate->Hs); }},
    {"q025_h", "bits per code", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Low(r.surrogate->h); }},
    {"q975_h", "bits per code", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.surrogate->h); }},
    {"q025_chi2", "", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Low(r.surrogate->chi2); }},
    {"q975_chi2", "", kReal, kSurrogate, "-shuffle", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.surrogate->chi2); }},

    // The series' own entropies, on each of its CSV rows; JSON and the
    // module give them once, as an object. The weighted and amplitude-aware
    // ones need the values and are none where no window has any weight.
    {"PE", "nats", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.permutation->H); }},
    {"PE_normalized", "", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.permutation->normalized); }},
    {"WPE", "nats", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return EntropyOf(r.permutation->weighted); }},
    {"WPE_normalized", "", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return NormalizedOf(r.permutation->weighted); }},
    {"AAPE", "nats", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return EntropyOf(r.permutation->amplitudeAware); }},
    {"AAPE_normalized", "", kReal, kPermutation, "-ordinal -x", kInCsv, kByWriter, "",
     [](const ColumnRow& r) { return NormalizedOf(r.permutation->amplitudeAware); }},

    // The percentile bootstrap interval of each, none where too many series
    // ran to keep their values.
    {"C", "codes", kCount, kBootstrap, "-bootstrap", kJsonAndNumpy, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.bootstrap->C); }},
    {"ci025_Hs", "nats", kReal, kBootstrap, "-bootstrap", kEverywhere, kByWriter,
     "ci025_Hs, ci975_Hs, ci025_h, ci975_h (95% limits of Hs and h from\nseries drawn from the "
     "fitted chain)",
     [](const ColumnRow& r) { return Low(r.bootstrap->Hs); }},
    {"ci975_Hs", "nats", kReal, kBootstrap, "-bootstrap", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.bootstrap->Hs); }},
    {"ci025_h", "bits per code", kReal, kBootstrap, "-bootstrap", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Low(r.bootstrap->h); }},
    {"ci975_h", "bits per code", kReal, kBootstrap, "-bootstrap", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.bootstrap->h); }},

    // Transfer entropy TE(X -> Y) = I(Y_{t+1}; X_t | Y_t^(k)[, W_t]) in bits
    // (Schreiber 2000) and its G test on (K_Y - 1)(K_X - 1) K_Y^k (K_W) df;
    // p_surrogate none without -shuffle.
    {"k", "codes", kCount, kTransfer, "-te", kEverywhere, kByWriter,
     "k (the target's history), N, TE (bits), G, df, p, log10_p, sparse,\np_surrogate, "
     "q025_TE, q975_TE",
     [](const ColumnRow& r) { return Exact(r.transfer->k); }},
    {"N", "", kCount, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(static_cast<double>(r.transfer->N)); }},
    {"TE", "bits", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->TE); }},
    {"G", "", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->G); }},
    {"df", "", kWhole, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->df); }},
    {"p", "", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->p); }},
    {"log10_p", "", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->log10p); }},
    {"sparse", "", kBool, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.transfer->sparse ? 1 : 0); }},
    {"p_surrogate", "", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Maybe(r.transfer->pSurrogate); }},
    {"q025_TE", "bits", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Low(r.transfer->band); }},
    {"q975_TE", "bits", kReal, kTransfer, "-te", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return High(r.transfer->band); }},

    // Lagged mutual information I(X_t; Y_{t+lag}) in bits, G on
    // (K_X - 1)(K_Y - 1) df.
    {"lag", "codes", kCount, kMutual, "-mi", kEverywhere, kByWriter,
     "lag, N, MI (bits), G, df, p, log10_p",
     [](const ColumnRow& r) { return Exact(r.mutual->lag); }},
    {"N", "", kCount, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(static_cast<double>(r.mutual->N)); }},
    {"MI", "bits", kReal, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.mutual->MI); }},
    {"G", "", kReal, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.mutual->G); }},
    {"df", "", kWhole, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.mutual->df); }},
    {"p", "", kReal, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.mutual->p); }},
    {"log10_p", "", kReal, kMutual, "-mi", kEverywhere, kByWriter, "",
     [](const ColumnRow& r) { return Exact(r.mutual->log10p); }},

    // The order k = 0 has no test against a lower one (G, df, p none), and
    // HQC has no value at one observation.
    {"k", "codes", kCount, kOrder, "-order", kJsonAndNumpy, {'d', 4, 0}, "",
     [](const ColumnRow& r) { return Exact(r.order->k); }},
    {"log_likelihood", "nats", kReal, kOrder, "-order", kJsonAndNumpy, {'f', 16, 4}, "",
     [](const ColumnRow& r) { return Exact(r.order->logLikelihood); }},
    {"parameters", "", kWhole, kOrder, "-order", kJsonAndNumpy, {'f', 8, 0}, "",
     [](const ColumnRow& r) { return Exact(r.order->parameters); }},
    {"AIC", "", kReal, kOrder, "-order", kJsonAndNumpy, {'f', 12, 4}, "",
     [](const ColumnRow& r) { return Exact(r.order->aic); }},
    {"BIC", "", kReal, kOrder, "-order", kJsonAndNumpy, {'f', 12, 4}, "",
     [](const ColumnRow& r) { return Exact(r.order->bic); }},
    {"HQC", "", kReal, kOrder, "-order", kJsonAndNumpy, {'f', 12, 4}, "",
     [](const ColumnRow& r) { return std::isnan(r.order->hqc) ? kNoValue : Exact(r.order->hqc); }},
    {"G", "", kReal, kOrder, "-order", kJsonAndNumpy, {'f', 10, 4}, "",
     [](const ColumnRow& r) { return Maybe(r.order->G); }},
    {"df", "", kWhole, kOrder, "-order", kJsonAndNumpy, {'f', 6, 0}, "",
     [](const ColumnRow& r) { return r.order->G ? Exact(r.order->df) : kNoValue; }},
    {"p", "", kReal, kOrder, "-order", kJsonAndNumpy, {'e', 10, 2}, "",
     [](const ColumnRow& r) { return Maybe(r.order->p); }},
};

// A real number for JSON, which has no NaN or infinity: null, or 1e999
// (a valid number that common parsers read as infinity).
void WriteJsonReal(double v, bool wide, Output& out) { out.Write(JsonStat(v, wide)); }

// A whole number held in a double: as an integer while it is exact.
void WriteJsonWhole(double v, Output& out) {
  // Up to 2^53 = 9007199254740992 each integer has a double of its own, so the digits printed are
  // exact. %.0f writes 1e15 as 1000000000000000, without an exponent, but it would round a
  // fraction away, so v must be whole.
  if (std::isfinite(v) && std::fabs(v) <= 0x1p53) {
    out.Printf("%.0f", v);
  } else {
    // Larger values keep their shortest double form, and NaN and the infinities get the spellings
    // that JSON allows.
    WriteJsonReal(v, /*wide=*/true, out);
  }
}

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const ResultColumn> ResultColumns() { return kColumns; }

// A column is taken if it shares at least one bit with form, and the result keeps the order of the
// table. Two calls with the same arguments therefore agree position by position, which lets a head
// and its rows be built apart. The result may be empty: the order table has no CSV columns and the
// permutation table no JSON ones. The pointers lead into the static table and outlive the vector.
std::vector<const ResultColumn*> ColumnsOf(ResultTable table, unsigned form) {
  std::vector<const ResultColumn*> columns;
  for (const ResultColumn& c : kColumns) {
    if (c.table == table && (c.where & form) != 0) columns.push_back(&c);
  }
  return columns;
}

std::string_view TableName(ResultTable table) {
  // There is no default case, so a compiler can warn when a new table has no name here. The names
  // of the partial and final tables also serve as their labels in the help text.
  switch (table) {
    case kPartial: return "partial";
    case kFinal: return "final";
    case kExtended: return "extended";
    case kSurrogate: return "surrogate";
    case kPermutation: return "permutation";
    case kOrder: return "order";
    case kBootstrap: return "bootstrap";
    case kTransfer: return "transfer_entropy";
    case kMutual: return "mutual_information";
  }
  return "";
}

std::string_view TypeName(ColumnType type) {
  switch (type) {
    case kCount: return "count";
    case kStat: return "stat";
    case kReal: return "real";
    case kWhole: return "whole";
    case kBool: return "bool";
    case kText: return "text";
  }
  return "";
}

// The count and bool readers in the table give a value for each row, so int64 and bool need no
// mark for a missing one. Whole numbers stay float64 for two reasons: a product such as (K_Y -
// 1)(K_X - 1) K_Y^k can outgrow 64 bits, and the df of the order table is none at k = 0, while
// int64 has no NaN to stand for that.
std::string_view NumpyDtype(ColumnType type) {
  switch (type) {
    case kCount: return "int64";
    case kBool: return "bool";
    case kText: return "object";
    case kStat:
    case kReal:
    case kWhole: return "float64";
  }
  return "";
}

std::vector<ResultTable> CsvTables(bool extended, bool surrogates, bool permutation,
                                   bool bootstrap) {
  // After the columns of the final table, so that readers of those are
  // untouched by the options.
  std::vector<ResultTable> tables = {kFinal};
  // The order of these steps is the order of the column blocks in the head and in each row: with
  // extended and bootstrap set, a row runs final, extended, bootstrap. An option in the middle
  // shifts the blocks after it, so a reader of those should go by name and not by position.
  if (extended) tables.push_back(kExtended);
  if (surrogates) tables.push_back(kSurrogate);
  if (permutation) tables.push_back(kPermutation);
  if (bootstrap) tables.push_back(kBootstrap);
  return tables;
}

// Gives the names alone: the caller adds the line end and, for many series, the column in front.
// The rows must be written from the same tables in the same order.
std::string CsvHead(std::span<const ResultTable> tables) {
  std::string head;
  for (const ResultTable table : tables) {
    for (const ResultColumn* c : ColumnsOf(table, kInCsv)) {
      // An empty head means that no name has been added yet, so the comma also falls between two
      // tables, as in Hs,p where the extended columns follow the final ones. Names go in unquoted
      // and so may hold no comma, quote or line end.
      if (!head.empty()) head += ',';
      head += c->name;
    }
  }
  return head;
}

void WriteCsvFields(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                    Output& out) {
  bool first = true;
  for (const ResultColumn* c : columns) {
    // The comma comes before the test for a missing value, so an empty field still keeps its
    // place: 1, none and 3 give 1,,3, and the later fields stay under their heads.
    if (!first) out.Char(',');
    first = false;
    const ColumnValue value = c->value(row);
    if (!value.v) continue;  // empty, as a dash
    const double v = *value.v;
    switch (c->type) {
      case kCount: out.Int(static_cast<int64_t>(v), 0); break;
      // Among the types only kStat looks at wide, because its values may be floats held in a
      // double; the others are printed as the doubles or integers they are.
      case kStat:
        if (value.wide) {
          out.ShortestDouble(v);
        } else {
          out.ShortestFloat(static_cast<float>(v));
        }
        break;
      case kBool: out.Write(v != 0 ? "true" : "false"); break;
      case kReal:
      case kWhole:
      // No text column is marked for CSV, so columns picked for that form do not bring this case
      // up; it completes the switch.
      case kText: out.ShortestDouble(v); break;
    }
  }
}

// Calls row once for each index, in order, and uses the result at once, so the records it points
// to need to last only for that step. The caller writes the brackets around the rows; with a count
// of 0 nothing is written between them and the array is empty.
void WriteJsonRows(ResultTable table, size_t count,
                   const std::function<ColumnRow(size_t)>& row, Output& out) {
  const std::vector<const ResultColumn*> columns = ColumnsOf(table, kInJson);
  for (size_t i = 0; i < count; ++i) {
    out.Write(i == 0 ? "\n{" : ",\n{");
    WriteJsonMembers(columns, row(i), out);
    out.Char('}');
  }
}

// Writes members without braces and with no comma at either end, so a caller can put two lists
// into one object by writing the comma between them, as the final rows do with their extended
// columns.
void WriteJsonMembers(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                      Output& out) {
  bool first = true;
  for (const ResultColumn* c : columns) {
    if (!first) out.Char(',');
    first = false;
    out.Char('"');
    // The name is not escaped, so it must hold no character that JSON would need escaped; the
    // names in the table are letters, digits and underscores.
    out.Write(c->name);
    out.Write("\":");
    const ColumnValue value = c->value(row);
    // The key is out already, so a missing value still shows as a null member, and the objects of
    // one table all have the same keys.
    if (!value.v) {
      out.Write("null");
      continue;
    }
    const double v = *value.v;
    switch (c->type) {
      case kCount: out.Int(static_cast<int64_t>(v), 0); break;
      case kStat: WriteJsonReal(v, value.wide, out); break;
      case kWhole: WriteJsonWhole(v, out); break;
      case kBool: out.Write(v != 0 ? "true" : "false"); break;
      case kReal:
      // The readers of the text columns give no value, so those columns end as null above; the
      // partial tables' JSON writer spells out the pattern text itself.
      case kText: WriteJsonReal(v, /*wide=*/true, out); break;
    }
  }
}

void WriteTextFields(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                     Output& out) {
  bool first = true;
  for (const ResultColumn* c : columns) {
    if (!first) out.Char(' ');
    first = false;
    const TextField& f = c->text;
    const ColumnValue value = c->value(row);
    if (!value.v) {
      // The dash takes the full width of the field, so the columns to its right stay in line.
      out.CharField('-', f.width);
    } else if (f.conversion == 'd') {
      // A count travels as a double and must be cast back here, since 'd' stands for an integer;
      // this case therefore has to come before the general one below, which passes a double.
      out.Int(static_cast<int64_t>(*value.v), f.width);
    } else if (f.conversion == 'f' && f.precision == 3) {
      // The fast form of %.3f that the final table has always used.
      out.Fixed3(*value.v, f.width);
    } else {
      // Builds a format such as %*.*f, whose stars take the width and then the precision from the
      // arguments. With {'f', 16, 4} the value -123.45678 prints as -123.4568 behind seven blanks.
      // The conversion must be one that takes a double, as 'f' and 'e' do.
      const char format[] = {'%', '*', '.', '*', f.conversion, '\0'};
      out.Printf(format, f.width, f.precision, *value.v);
    }
  }
}

std::string ColumnsHelpText() {
  // The summary of units stays prose: it groups the columns as a reader
  // scans them, not one by one.
  std::string text =
      "columns (Hs and its estimates in nats, Ht and h in bits per code, E in bits;\n"
      "the others are counts or pure numbers):\n";
  constexpr std::string_view kIndent = "              ";
  // The permutation and order tables are not listed: their columns carry no help phrases, so they
  // would show a label with nothing behind it.
  for (const ResultTable table :
       {kPartial, kFinal, kExtended, kSurrogate, kBootstrap, kTransfer, kMutual}) {
    const std::vector<const ResultColumn*> columns = ColumnsOf(table);
    std::string label(TableName(table));
    // The option of the first column speaks for the whole table, so the columns of one table have
    // to share it. The partial and final tables have none and go by their names.
    if (!columns.empty() && !columns.front()->option.empty()) {
      label = "with " + std::string(columns.front()->option);
    }
    // A label too long for its column stands on a line of its own.
    if (label.size() > kIndent.size() - 3) {
      text += "  " + label + "\n" + std::string(kIndent);
    } else {
      // Pads the label up to where the phrases start. The test above has ruled out longer labels,
      // so the resize does not cut one short.
      label.resize(kIndent.size() - 2, ' ');
      text += "  " + label;
    }
    bool first = true;
    for (const ResultColumn* c : columns) {
      std::string_view phrase = c->help;
      // Some phrases speak for several columns: that of Hs_MM also names Hs_CS, Hs_NSB and sd_NSB,
      // whose own are empty. They are skipped before the comma is written, so no comma is left
      // without a phrase.
      if (phrase.empty()) continue;
      if (!first) {
        text += ',';
        // A phrase that begins with a line end asks to start on a new line. It is handled here so
        // that the comma ends the old line with no blank after it: Pr-Obs, closes one line and
        // Shan opens the next.
        if (phrase.front() == '\n') {
          text += '\n';
          text += kIndent;
          phrase.remove_prefix(1);
        } else {
          text += ' ';
        }
      }
      first = false;
      for (const char ch : phrase) {
        text += ch;
        // A line end inside a phrase is followed by the indent, so the three lines of the phrase
        // for p start in the same column.
        if (ch == '\n') text += kIndent;
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace mirvo
