// Reads a file of labelled states (-tokens): every token is one event and
// every distinct token one state, coded by a letter in order of first
// appearance.
#ifndef MIRVO_INPUT_TOKEN_DATA_H_
#define MIRVO_INPUT_TOKEN_DATA_H_

#include <cstdint>
#include <deque>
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
// `maxLength` codes) and `states` (in order of first appearance): up to 52
// states are coded by letters, more (up to kMaxStates) by their numbers
// (CodeSequence::manyStates). More than kMaxStates distinct tokens, a token
// longer than kMaxTokenLength or more than `maxLength` tokens is fatal.
void GetTokenData(DataFile& file, int maxLength, CodeSequence* seq,
                  std::vector<TokenState>* states);

// How the tokens of measured values are split, beside the labels' rule.
struct TokenSyntax {
  // Numbers written "0,5": the comma belongs to a token, and semicolons
  // part tokens as white space does.
  bool decimalComma = false;
  // Numbers written "0.5": a run between blanks of exactly two integers
  // joined by one comma ("1,5") is refused, as it may be one number with a
  // decimal comma as well as two values ("Ambiguous number in data file: ").
  bool numbers = false;
};

// The tokens of the file as GetTokenData reads them (or as `syntax` says),
// handed to `token(text, line)` in order; reading stops when it returns
// false.
void ForEachToken(DataFile& file, const std::function<bool(std::string_view, int64_t)>& token,
                  TokenSyntax syntax = {});

// Codes events given one token at a time, as GetTokenData does: every
// distinct token one state, a letter in order of first appearance, with the
// same limits and messages. For the readers of other layouts (a column of a
// table).
class TokenCoder {
 public:
  // `stopAtLimit`: stop taking tokens once past `maxLength` (an input that
  // may not end); otherwise count them all so the message gives the length.
  TokenCoder(int maxLength, bool stopAtLimit, CodeSequence* seq, std::vector<TokenState>* states);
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
  // The states by token; the keys view `keys_`, whose strings never move
  // (the states' own do as their vector grows).
  std::unordered_map<std::string_view, int> index_;
  std::deque<std::string> keys_;
  int last_ = -1;  // the state of the token before
  int64_t length_ = 0;
  bool stopped_ = false;
  std::string place_ = "on line ";
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_TOKEN_DATA_H_
