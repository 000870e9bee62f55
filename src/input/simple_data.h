// Reads the data file of an ordinary run into the code sequence: every
// ASCII letter is one code, every other byte is skipped (and counted, so
// that the run can say so).
#ifndef MIRVO_INPUT_SIMPLE_DATA_H_
#define MIRVO_INPUT_SIMPLE_DATA_H_

#include <cstdint>

#include "input/code_sequence.h"
#include "input/data_file.h"

namespace mirvo {

// The bytes that were neither letters nor white space.
struct IgnoredBytes {
  int64_t count = 0;
  char first = 0;         // the first of them
  int64_t firstLine = 0;  // its line, from 1
};

// Fills `seq` from `file`; more than `maxLength` letters is fatal
// ("Maximum list length exceeded: "). A regular file is read to its end so
// that the message gives its true length; any other input stops at the
// first letter over the limit.
void GetSimpleData(DataFile& file, int maxLength, CodeSequence* seq, IgnoredBytes* ignored);

}  // namespace mirvo

#endif  // MIRVO_INPUT_SIMPLE_DATA_H_
