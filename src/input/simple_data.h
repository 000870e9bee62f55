// Reads the data file of an ordinary run into the code sequence: every
// ASCII letter is one code, every other byte is skipped (and counted, so
// that the run can say so).
#ifndef MIRVO_INPUT_SIMPLE_DATA_H_
#define MIRVO_INPUT_SIMPLE_DATA_H_

#include <cstdint>
#include <string_view>

#include "input/code_sequence.h"
#include "input/data_file.h"

namespace mirvo {

// The bytes that were neither letters nor white space.
struct IgnoredBytes {
  int64_t count = 0;
  char first = 0;         // the first of them
  int64_t firstLine = 0;  // its line, from 1
  // Most words at the start of the file are decimal numbers: measured
  // values rather than letters.
  bool looksNumeric = false;
  // The file starts as a delimited table (its first two lines hold the
  // same number of commas, semicolons or tabs), or as FASTA records (a
  // '>' line first): a column, or records, rather than letters.
  bool looksTable = false;
  bool looksFasta = false;
};

// Whether `start`, the first bytes of a file, looks like a delimited table
// or like FASTA records (see IgnoredBytes).
bool LooksLikeTable(std::string_view start);
bool LooksLikeFasta(std::string_view start);

// Whether `text` reads as numbers: of its words (runs of bytes other than
// white space, commas and semicolons) at least kNumericWords, nine in ten
// of them decimal floating-point numbers.
inline constexpr int kNumericWords = 8;
bool LooksNumeric(std::string_view text);

// Fills `seq` from `file`; more than `maxLength` letters is fatal
// ("Maximum list length exceeded: "). A regular file is read to its end so
// that the message gives its true length; any other input stops at the
// first letter over the limit.
void GetSimpleData(DataFile& file, int maxLength, CodeSequence* seq, IgnoredBytes* ignored);

}  // namespace mirvo

#endif  // MIRVO_INPUT_SIMPLE_DATA_H_
