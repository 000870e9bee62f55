// Reads the data file of an ordinary run into the code sequence: every
// ASCII letter is one code, every other byte is skipped.
#ifndef MIRVO_INPUT_SIMPLE_DATA_H_
#define MIRVO_INPUT_SIMPLE_DATA_H_

#include "input/code_sequence.h"
#include "input/data_file.h"

namespace mirvo {

// Fills `seq` from the whole of `file`; more than kMaxListLength letters is
// fatal ("Maximum list length exceeded: ").
void GetSimpleData(DataFile& file, CodeSequence* seq);

}  // namespace mirvo

#endif  // MIRVO_INPUT_SIMPLE_DATA_H_
