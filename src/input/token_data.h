// Reads a file of labelled states (-tokens): every token is one event and
// every distinct token one state, coded by a letter in order of first
// appearance.
#ifndef MIRVO_INPUT_TOKEN_DATA_H_
#define MIRVO_INPUT_TOKEN_DATA_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The tokens of the file as GetTokenData reads them, handed to
// `token(text, line)` in order; reading stops when it returns false.
void ForEachToken(DataFile& file, const std::function<bool(std::string_view, int64_t)>& token);

// Codes events given one token at a time, as GetTokenData does: every
// distinct token one state, a letter in order of first appearance, with the
// same limits and messages. For the readers of other layouts (a column of a
// table).
class TokenCoder {
 public:
  // `stopAtLimit`: stop taking tokens once past `maxLength` (an input that
  // may not end); otherwise count them all so the message gives the length.
  TokenCoder(int maxLength, bool stopAtLimit, CodeSequence* seq, std::vector<TokenState>* states);
  // What the error for a state too many adds; by default a pointer to the
  // options for measured values when the tokens look like numbers.
  void SetOverflowHint(std::string hint) { overflowHint_ = std::move(hint); }
  // How the error names where the state too many is: "on line " and the
  // line by default.
  void SetPlace(std::string place) { place_ = std::move(place); }
  // One event labelled `token` (at most kMaxTokenLength bytes) on `line`;
  // false once reading can stop.
  bool Add(std::string_view token, int64_t line);
  // After the last token: the length limit and K.
  void Finish();

 private:
  const int64_t maxLength_;
  const bool stopAtLimit_;
  CodeSequence* seq_;
  std::vector<TokenState>* states_;
  std::unordered_map<std::string_view, int> index_;
  TokenState* last_ = nullptr;
  int64_t length_ = 0;
  bool stopped_ = false;
  std::optional<std::string> overflowHint_;
  std::string place_ = "on line ";
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_TOKEN_DATA_H_
