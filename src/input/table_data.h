// Reads the states of a series from one column of a delimited table (a CSV
// or TSV export), as -column asks: each field of the column one event, each
// distinct field one state, coded as -tokens codes tokens.
#ifndef MIRVO_INPUT_TABLE_DATA_H_
#define MIRVO_INPUT_TABLE_DATA_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <span>
#include <string>
#include <vector>

#include "input/code_sequence.h"
#include "input/data_file.h"
#include "input/token_state.h"

namespace mirvo {

// Longest first record looked at to find the separator and the header.
inline constexpr size_t kMaxHeaderLength = size_t{1} << 20;

// Which column, and how the table is laid out.
struct ColumnChoice {
  // The column by its header name, or (when `number` > 0) by its place,
  // counting from 1.
  std::string name;
  int number = 0;
  // With a number: the first record is a header, not data. A name implies
  // it.
  bool header = false;
  // ',', '\t', ';' or ' ' (a run of blanks, -sep space); 0 detects it
  // from the first record: the one of ',', '\t' and ';' that occurs most
  // often outside quotes there (comma on a tie, and a table of one column
  // when none occurs).
  char separator = 0;
  // Drop empty or missing fields instead of stopping at the first.
  bool skipMissing = false;
  // The numbers are written with a decimal comma: the comma is not a
  // candidate separator.
  bool decimalComma = false;
  // The column that groups the records into series (-by), by name or by
  // number as above; none when both are empty.
  std::string byName;
  int byNumber = 0;
  bool grouped() const { return byNumber > 0 || !byName.empty(); }
  // Told of each empty or missing field dropped (under skipMissing).
  std::function<void()> dropped;
  // More columns read beside it (ForEachRecordFields), each by name or by
  // number as above.
  struct Other {
    std::string name;
    int number = 0;
  };
  std::vector<Other> others;
};

// What the reading found, for the report.
struct ColumnRead {
  char separator = ',';
  std::string column;     // the header name, or the number as text
  int64_t dropped = 0;    // empty or missing fields skipped
};

// Fields follow RFC 4180: a field in double quotes may hold separators, line
// ends and doubled quotes (""); records end at LF or CRLF; blank records
// are skipped. An unquoted field loses its leading and trailing blanks.
// Fills `seq` (at most `maxLength` codes) and `states`; a missing column in
// the header, an empty or missing field (without skipMissing), an
// unterminated quote or the token limits are fatal.
void GetColumnData(DataFile& file, const ColumnChoice& choice, int maxLength, CodeSequence* seq,
                   std::vector<TokenState>* states, ColumnRead* read);

// The fields of the column, as GetColumnData reads them, handed to
// `field(text, line)` in order (empty ones only when skipMissing is off,
// which stops at them); reading stops when it returns false.
void ForEachColumnField(DataFile& file, const ColumnChoice& choice, ColumnRead* read,
                        const std::function<bool(std::string_view, int64_t)>& field);

// The same with the field of the choice's `by` column of each record:
// field(text, group, line). A record whose group field is empty is missing
// as a value is.
// The fields of the column and of choice.others of each record, in that
// order: fields(texts, line). A record with any of them empty is missing
// as a value is (the first such column named).
void ForEachRecordFields(
    DataFile& file, const ColumnChoice& choice, ColumnRead* read,
    const std::function<bool(std::span<const std::string_view>, int64_t)>& fields);

void ForEachGroupedField(
    DataFile& file, const ColumnChoice& choice, ColumnRead* read,
    const std::function<bool(std::string_view, std::string_view, int64_t)>& field);

}  // namespace mirvo

#endif  // MIRVO_INPUT_TABLE_DATA_H_
