// The columns of the result tables, one entry each: their names, units,
// types, the table and option they belong to and where their values come
// from. The CSV head and rows, the JSON rows of the final, extended,
// surrogate and order tables, the plain text rows, the Python module's
// numpy columns and the help's list of columns are all generated from it,
// so that a column is named in one place.
#ifndef MIRVO_REPORT_RESULT_COLUMNS_H_
#define MIRVO_REPORT_RESULT_COLUMNS_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/markov_order.h"
#include "analysis/pattern_list.h"
#include "analysis/chain_bootstrap.h"
#include "analysis/permutation_entropy.h"
#include "analysis/transfer_entropy.h"
#include "analysis/surrogates.h"
#include "base/output.h"

namespace mirvo {

// The tables a run's results fall into.
enum class ResultTable {
  kPartial,      // one row per pattern of a length
  kFinal,        // one row per length C
  kExtended,     // -x: beside each final row
  kSurrogate,    // -shuffle: beside each final row shown
  kPermutation,  // -ordinal with -x: the series' own, repeated on its CSV rows
  kOrder,        // -order: one row per order k
  kBootstrap,    // -bootstrap: beside each final row shown
  kTransfer,     // -te: the transfer entropy, one row
  kMutual,       // -mi: one row per lag
};

enum class ColumnType {
  kCount,  // an integer: int64 in numpy
  // A stored statistic: the float a short series' list holds, or (wide)
  // the double; written as the float it is.
  kStat,
  kReal,   // a double
  // A whole number held in a double (K^k (K - 1) passes 64 bits): float64
  // in numpy, an integer in JSON while exact.
  kWhole,
  kBool,
  kText,   // a pattern's text or mark: written by its table's own writer
};

// Where a column is written; a table's columns are written only in the
// forms that table has.
inline constexpr unsigned kInCsv = 1;
inline constexpr unsigned kInJson = 2;
inline constexpr unsigned kInNumpy = 4;
inline constexpr unsigned kEverywhere = kInCsv | kInJson | kInNumpy;

// A column's value in one row. None is a dash in the text, an empty CSV
// field, JSON's null and NaN in numpy.
struct ColumnValue {
  std::optional<double> v;
  bool wide = true;  // kStat: v is the double, not a float
};

// The records of one row; a column reads only those of its own table.
struct ColumnRow {
  const FinalStatsRecord* final = nullptr;
  const ExtendedStatsRecord* extended = nullptr;
  const SurrogateRow* surrogate = nullptr;
  const PermutationEntropy* permutation = nullptr;
  const MarkovOrderRow* order = nullptr;
  const BootstrapRow* bootstrap = nullptr;
  const TransferEntropyResult* transfer = nullptr;
  const MutualInformationRow* mutual = nullptr;
  // A partial table's record, whether it is at or before the pooled
  // cell's first (those after show no expected frequency or deviation),
  // and whether its list is wide.
  const PatternNode* pattern = nullptr;
  bool shown = true;
  bool wide = false;
};

// How a plain text table prints a column: printf's conversion ('d', 'f'
// or 'e') in `width` with `precision` decimals, or a dash at the right of
// the width for none. Conversion 0: the table's writer prints it itself.
struct TextField {
  char conversion = 0;
  int width = 0;
  int precision = 0;
};

struct ResultColumn {
  std::string_view name;  // the CSV head's, JSON's and numpy's key
  std::string_view unit;  // "nats", "bits", "bits per code", "codes" or "" for a pure number
  ColumnType type;
  ResultTable table;
  std::string_view option;  // the option that adds the table ("" for none)
  unsigned where;           // kInCsv | kInJson | kInNumpy
  TextField text;
  // The column's phrase in the help's list; empty where the phrase of an
  // earlier column names it too. A '\n' in it breaks the help's line
  // there; at its start, before the phrase.
  std::string_view help;
  ColumnValue (*value)(const ColumnRow&);
};

// Every column, table by table, each table's in its order.
std::span<const ResultColumn> ResultColumns();
// The columns of `table` in order, those written in `form` (kInCsv, ...).
std::vector<const ResultColumn*> ColumnsOf(ResultTable table, unsigned form = kEverywhere);
// The table's name as the Python module gives it ("final", "extended", ...).
std::string_view TableName(ResultTable table);
// The type's name: "count", "stat", "real", "whole", "bool" or "text".
std::string_view TypeName(ColumnType type);
// The type's numpy dtype: "int64", "float64", "bool", or "object" (text).
std::string_view NumpyDtype(ColumnType type);

// The tables a run's CSV rows join, in their order: the final one, then
// extended, surrogate, permutation and bootstrap as the run has them.
std::vector<ResultTable> CsvTables(bool extended, bool surrogates, bool permutation,
                                   bool bootstrap = false);
// The CSV head of those tables, without the line end.
std::string CsvHead(std::span<const ResultTable> tables);
// The fields of `columns` in `row`, joined by commas; none is empty.
void WriteCsvFields(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                    Output& out);
// `columns` of `row` as JSON members, "key":value, joined by commas.
void WriteJsonMembers(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                      Output& out);
// The objects of `count` rows of `table`, row(i) giving the records of row
// i, one a line after the first: {...},\n{...}, without the brackets.
void WriteJsonRows(ResultTable table, size_t count,
                   const std::function<ColumnRow(size_t)>& row, Output& out);
// The text fields of `columns` of `row`, one space between two, as their
// TextField says.
void WriteTextFields(std::span<const ResultColumn* const> columns, const ColumnRow& row,
                     Output& out);

// The section of the help that ends it: what the columns of the partial,
// final and -x tables hold.
std::string ColumnsHelpText();

}  // namespace mirvo

#endif  // MIRVO_REPORT_RESULT_COLUMNS_H_
