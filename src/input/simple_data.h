// Reads the data file of an ordinary run into the code sequence: every
// ASCII letter is one code, every other byte is skipped.
#ifndef MIRVO_INPUT_SIMPLE_DATA_H_
#define MIRVO_INPUT_SIMPLE_DATA_H_

#include <string>

#include "mirvo/records.h"

namespace mirvo {

// Fills codes, N and K of `seq` and returns 0; a missing file or more than
// MAX_LIST_LENGTH letters is fatal.
int GetSimpleData(CodeSequence* seq, const std::string& path);

}  // namespace mirvo

#endif  // MIRVO_INPUT_SIMPLE_DATA_H_
