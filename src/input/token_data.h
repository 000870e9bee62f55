// Reads a file of labelled states (-tokens): every token is one event and
// every distinct token one state, coded by a letter in order of first
// appearance.
#ifndef MIRVO_INPUT_TOKEN_DATA_H_
#define MIRVO_INPUT_TOKEN_DATA_H_

#include <vector>

#include "input/code_sequence.h"
#include "input/data_file.h"
#include "input/token_state.h"

namespace mirvo {

// Longest token kept: a longer one is an error rather than a label cut to
// an ambiguous prefix.
inline constexpr size_t kMaxTokenLength = 256;

// A token is a maximal run of bytes other than white space and commas; a
// line whose first non-blank byte is '#' is a comment. Fills `seq` (at most
// `maxLength` codes) and `states` (in order of first appearance). More than
// 52 distinct tokens, a token longer than kMaxTokenLength or more than
// `maxLength` tokens is fatal.
void GetTokenData(DataFile& file, int maxLength, CodeSequence* seq,
                  std::vector<TokenState>* states);

}  // namespace mirvo

#endif  // MIRVO_INPUT_TOKEN_DATA_H_
