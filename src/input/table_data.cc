#include "input/table_data.h"

#include <string_view>

#include "base/error.h"
#include "base/printable.h"
#include "input/token_data.h"

namespace mirvo {

namespace {

constexpr char kSeparators[] = {',', '\t', ';'};

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Follows quotes before the separator is known, as the parser will: a
// quote opens a quoted field only at the start of a field (the start of a
// record, or after any of the candidate separators), and a doubled quote
// inside one is a quote. Any other quote is a character of its field.
class QuoteScanner {
 public:
  // Takes one byte; true when it is outside quotes.
  bool Feed(char ch) {
    if (quoted_) {
      if (ch == '"') {
        quoted_ = false;
        justClosed_ = true;
      }
      return false;
    }
    if (ch == '"' && (atFieldStart_ || justClosed_)) {
      quoted_ = true;
      justClosed_ = false;
      atFieldStart_ = false;
      return false;
    }
    justClosed_ = false;
    atFieldStart_ = ch == '\n' || ch == ',' || ch == '\t' || ch == ';';
    return true;
  }

 private:
  bool quoted_ = false;
  bool justClosed_ = false;
  bool atFieldStart_ = true;
};

// The separator of a table whose first record is `record`: the candidate
// seen most often outside quotes.
char DetectSeparator(std::string_view record, bool decimalComma) {
  int counts[3] = {};
  QuoteScanner scanner;
  for (const char ch : record) {
    if (!scanner.Feed(ch)) continue;
    for (int i = 0; i < 3; ++i) counts[i] += ch == kSeparators[i] ? 1 : 0;
  }
  // With a decimal comma the comma is in the numbers: a table of one column
  // when neither of the others occurs.
  if (decimalComma) counts[0] = -1;
  int best = decimalComma && counts[2] >= counts[1] ? 2 : 0;
  for (int i = 1; i < 3; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return kSeparators[best];
}

std::string SeparatorName(char separator) {
  return separator == '\t' ? "tab" : separator == ';' ? "semicolon" : "comma";
}

class TableReader {
 public:
  TableReader(const ColumnChoice& choice, ColumnRead* read,
              const std::function<bool(std::string_view, int64_t)>& field,
              const std::function<bool(std::string_view, std::string_view, int64_t)>* grouped =
                  nullptr)
      : choice_(choice), field_sink_(field), grouped_(grouped), read_(read) {
    separator_ = choice.separator;
    header_ = choice.number == 0 || choice.header ||
              (grouped != nullptr && choice.byNumber == 0);
    for (const ColumnChoice::Other& other : choice.others) {
      header_ = header_ || other.number == 0;
      others_.push_back(other.number > 0 ? static_cast<size_t>(other.number - 1) : 0);
    }
    column_ = choice.number > 0 ? static_cast<size_t>(choice.number - 1) : 0;
    by_ = choice.byNumber > 0 ? static_cast<size_t>(choice.byNumber - 1) : 0;
    read_->column = choice.number > 0 ? std::to_string(choice.number) : choice.name;
  }

  // False once reading can stop.
  bool Consume(std::string_view chunk) {
    if (separator_ == 0) {
      // The first record decides the separator: held back until it ends.
      size_t end = FirstRecordEnd(chunk);
      if (end == std::string_view::npos) {
        first_.append(chunk);
        if (first_.size() > kMaxHeaderLength) {
          ThrowFatal("First record of the table too long: ",
                     "more than " + std::to_string(kMaxHeaderLength) + " bytes.");
        }
        return true;
      }
      first_.append(chunk.substr(0, end));
      separator_ = DetectSeparator(first_, choice_.decimalComma);
      const std::string held = std::move(first_);
      if (!Parse(held)) return false;
      chunk.remove_prefix(end);
    }
    return Parse(chunk);
  }

  void Finish() {
    if (separator_ == 0) {
      separator_ = DetectSeparator(first_, choice_.decimalComma);
      const std::string held = std::move(first_);
      Parse(held);
    }
    if (quoted_) {
      ThrowFatal("Unterminated quoted field in data file: ",
                 "the field opened on line " + std::to_string(fieldLine_) + ".");
    }
    if (!field_.empty() || !fields_.empty() || fieldQuoted_) EndRecord();
    if (header_ && !headerSeen_ && choice_.number == 0) ThrowColumnNotFound(choice_.name, {});
    if (header_ && !headerSeen_ && grouped_ != nullptr && choice_.byNumber == 0) {
      ThrowColumnNotFound(choice_.byName, {});
    }
    for (const ColumnChoice::Other& other : choice_.others) {
      if (header_ && !headerSeen_ && other.number == 0) ThrowColumnNotFound(other.name, {});
    }
    read_->separator = separator_;
  }

 private:
  // Where the first record that is not blank ends in what has been held
  // plus `chunk` (the position in `chunk` just past its line end), or
  // npos. Blank records before it are held too; the parser skips them.
  size_t FirstRecordEnd(std::string_view chunk) {
    for (size_t i = 0; i < chunk.size(); ++i) {
      const char ch = chunk[i];
      const bool outside = scanner_.Feed(ch);
      if (outside && ch == '\n') {
        if (!scanBlank_) return i + 1;
        continue;
      }
      if (!outside || !IsBlank(ch)) scanBlank_ = false;
    }
    return std::string_view::npos;
  }

  bool Parse(std::string_view bytes) {
    for (const char ch : bytes) {
      if (quoted_) {
        if (ch == '"') {
          quoted_ = false;
          closedQuote_ = true;
        } else {
          if (ch == '\n') ++line_;
          field_.push_back(ch);
        }
        continue;
      }
      if (ch == '"') {
        if (closedQuote_) {
          // "" inside a quoted field: one quote.
          field_.push_back('"');
          quoted_ = true;
          closedQuote_ = false;
        } else if (field_.empty() && !fieldQuoted_) {
          quoted_ = true;
          fieldQuoted_ = true;
          fieldLine_ = line_;
        } else {
          field_.push_back(ch);  // a stray quote is kept as it stands
        }
        continue;
      }
      if (closedQuote_) {
        closedQuote_ = false;
        afterClose_ = true;
      }
      // Blanks between a closing quote and the separator (a CR of a CRLF
      // among them) are not part of the field.
      if (afterClose_ && IsBlank(ch) && ch != separator_) continue;
      if (separator_ == ' ' && IsBlank(ch)) {
        // -sep space: a run of blanks parts two fields, and blanks at the
        // start or end of a record part nothing.
        if (!field_.empty() || fieldQuoted_) EndField();
        continue;
      }
      if (ch == separator_) {
        EndField();
      } else if (ch == '\n') {
        if (!EndRecord()) return false;
        ++line_;
      } else {
        field_.push_back(ch);
      }
    }
    return true;
  }

  void EndField() {
    std::string_view value = field_;
    if (!fieldQuoted_) {
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    }
    fields_.emplace_back(value);
    field_.clear();
    recordQuoted_ = recordQuoted_ || fieldQuoted_;
    fieldQuoted_ = false;
    closedQuote_ = false;
    afterClose_ = false;
  }

  // False once reading can stop.
  bool EndRecord() {
    // Under -sep space the blanks before the line end closed the last field.
    if (separator_ != ' ' || !field_.empty() || fieldQuoted_ || fields_.empty()) EndField();
    const int64_t line = recordLine_;
    recordLine_ = line_ + 1;
    // A quoted empty field ("") is a value that is missing, not a blank line.
    const bool blank = fields_.size() == 1 && fields_[0].empty() && !recordQuoted_;
    recordQuoted_ = false;
    if (blank) {
      fields_.clear();
      // In a table of one column a blank line between two records past the
      // header is an empty field: dropped, and a gap, where missing values
      // are (held until a record follows: blank lines at the end are none).
      if (width_ == 1 && choice_.skipMissing && (headerSeen_ || !header_)) ++blanks_;
      return true;
    }
    if (width_ == 0) width_ = fields_.size();
    for (; blanks_ > 0; --blanks_) {
      ++read_->dropped;
      if (choice_.dropped) choice_.dropped();
    }
    if (header_ && !headerSeen_) {
      headerSeen_ = true;
      if (choice_.number == 0) column_ = Find(choice_.name);
      if (grouped_ != nullptr && choice_.byNumber == 0) by_ = Find(choice_.byName);
      for (size_t k = 0; k < others_.size(); ++k) {
        if (choice_.others[k].number == 0) others_[k] = Find(choice_.others[k].name);
      }
      fields_.clear();
      return true;
    }
    const bool missing = column_ >= fields_.size() || fields_[column_].empty();
    const bool noGroup = grouped_ != nullptr && (by_ >= fields_.size() || fields_[by_].empty());
    // The first of the other columns whose field is missing, if any.
    size_t noOther = others_.size();
    for (size_t k = 0; k < others_.size() && noOther == others_.size(); ++k) {
      if (others_[k] >= fields_.size() || fields_[others_[k]].empty()) noOther = k;
    }
    bool more = true;
    if (missing || noGroup || noOther < others_.size()) {
      if (!choice_.skipMissing) {
        const auto name = [](const std::string& n, int number) {
          return number > 0 ? std::to_string(number) : n;
        };
        const std::string column =
            missing   ? read_->column
            : noGroup ? name(choice_.byName, choice_.byNumber)
                      : name(choice_.others[noOther].name, choice_.others[noOther].number);
        ThrowFatal("Missing value in data file: ",
                   "column " + Printable(column) + " on line " + std::to_string(line) +
                       " is empty (use " + Mention("-missing skip") + " to drop such fields).");
      }
      ++read_->dropped;
      if (choice_.dropped) choice_.dropped();
    } else if (records_ != nullptr) {
      views_.assign(1, fields_[column_]);
      for (const size_t at : others_) views_.push_back(fields_[at]);
      more = (*records_)(views_, line);
    } else if (grouped_ != nullptr) {
      more = (*grouped_)(fields_[column_], fields_[by_], line);
    } else {
      more = field_sink_(fields_[column_], line);
    }
    fields_.clear();
    return more;
  }

  // The column of that header name in the header record.
  // A name the header holds twice chooses no column.
  size_t Find(const std::string& name) {
    size_t i = 0;
    while (i < fields_.size() && fields_[i] != name) ++i;
    if (i == fields_.size()) ThrowColumnNotFound(name, fields_);
    for (size_t j = i + 1; j < fields_.size(); ++j) {
      if (fields_[j] == name) {
        ThrowFatal("Column name not unique in the header of the data file: ",
                   Quoted(name) + " is columns " + std::to_string(i + 1) + " and " +
                       std::to_string(j + 1) + "; choose one by its number with " + Mention("-header") + ".");
      }
    }
    return i;
  }

  [[noreturn]] void ThrowColumnNotFound(const std::string& name,
                                        const std::vector<std::string>& header) {
    std::string names;
    for (const std::string& name : header) {
      if (!names.empty()) names += ", ";
      names += Printable(name);
    }
    ThrowFatal("Column not found in the header of the data file: ",
               Printable(name) + " (a " + SeparatorName(separator_) +
                   "-separated header of: " + (names.empty() ? "nothing" : names) + ").");
  }

  const ColumnChoice& choice_;
  const std::function<bool(std::string_view, int64_t)>& field_sink_;

 public:
  // Records of the column and the others, where ForEachRecordFields asks.
  const std::function<bool(std::span<const std::string_view>, int64_t)>* records_ = nullptr;

 private:
  std::vector<size_t> others_;
  std::vector<std::string_view> views_;
  const std::function<bool(std::string_view, std::string_view, int64_t)>* grouped_;
  ColumnRead* read_;
  char separator_ = 0;
  bool header_ = false;
  bool headerSeen_ = false;
  size_t width_ = 0;  // the fields of the first record that is not blank
  int64_t blanks_ = 0;  // blank lines since the last record
  size_t column_ = 0;
  size_t by_ = 0;
  std::string first_;
  QuoteScanner scanner_;
  bool scanBlank_ = true;  // the record being scanned holds only blanks
  // The record and field being read.
  std::vector<std::string> fields_;
  std::string field_;
  bool quoted_ = false;       // inside double quotes
  bool closedQuote_ = false;  // just past a closing quote
  bool afterClose_ = false;   // further past it, in the same field
  bool fieldQuoted_ = false;
  bool recordQuoted_ = false;  // a field of the record was quoted
  int64_t line_ = 1;
  int64_t recordLine_ = 1;
  int64_t fieldLine_ = 1;
};

}  // namespace

void ForEachColumnField(DataFile& file, const ColumnChoice& choice, ColumnRead* read,
                        const std::function<bool(std::string_view, int64_t)>& field) {
  const std::function<bool(std::string_view, int64_t)> noted = [&](std::string_view text,
                                                                    int64_t line) {
    file.NoteData();
    return field(text, line);
  };
  TableReader reader(choice, read, noted);
  bool stopped = false;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    stopped = !reader.Consume(chunk);
    return !stopped;
  });
  if (!stopped) reader.Finish();
}

void ForEachRecordFields(
    DataFile& file, const ColumnChoice& choice, ColumnRead* read,
    const std::function<bool(std::span<const std::string_view>, int64_t)>& fields) {
  const std::function<bool(std::string_view, int64_t)> unused = [](std::string_view, int64_t) {
    return true;
  };
  const std::function<bool(std::span<const std::string_view>, int64_t)> noted =
      [&](std::span<const std::string_view> texts, int64_t line) {
        file.NoteData();
        return fields(texts, line);
      };
  TableReader reader(choice, read, unused);
  reader.records_ = &noted;
  bool stopped = false;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    stopped = !reader.Consume(chunk);
    return !stopped;
  });
  if (!stopped) reader.Finish();
}

void ForEachGroupedField(
    DataFile& file, const ColumnChoice& choice, ColumnRead* read,
    const std::function<bool(std::string_view, std::string_view, int64_t)>& field) {
  const std::function<bool(std::string_view, int64_t)> unused = [](std::string_view, int64_t) {
    return true;
  };
  const std::function<bool(std::string_view, std::string_view, int64_t)> noted =
      [&](std::string_view text, std::string_view group, int64_t line) {
        file.NoteData();
        return field(text, group, line);
      };
  TableReader reader(choice, read, unused, &noted);
  bool stopped = false;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    stopped = !reader.Consume(chunk);
    return !stopped;
  });
  if (!stopped) reader.Finish();
}

void GetColumnData(DataFile& file, const ColumnChoice& choice, int maxLength, CodeSequence* seq,
                   std::vector<TokenState>* states, ColumnRead* read) {
  TokenCoder coder(maxLength, !file.regular(), seq, states);
  ForEachColumnField(file, choice, read,
                     [&](std::string_view text, int64_t line) { return coder.Add(text, line); });
  coder.Finish();
}

}  // namespace mirvo
