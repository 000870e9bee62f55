// One distinct token of a token file: the record that the token table reads.
#ifndef MIRVO_INPUT_TOKEN_STATE_H_
#define MIRVO_INPUT_TOKEN_STATE_H_

#include <cstdint>
#include <string>

namespace mirvo {

struct TokenState {
  std::string token;  // the label as it stands in the file
  char code = 0;      // its letter in the code sequence
  int64_t count = 0;  // occurrences
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_TOKEN_STATE_H_
