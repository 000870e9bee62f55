#include "input/token_data.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/ascii.h"
#include "base/error.h"
#include "base/printable.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

bool IsTokenSeparator(char ch) { return IsWhiteSpace(ch) || ch == ','; }

[[noreturn]] void ThrowTokenTooLong(int64_t line) {
  ThrowFatal("Maximum token length exceeded: ",
             "line " + std::to_string(line) + ", max = " + std::to_string(kMaxTokenLength) + ".");
}

class TokenReader {
 public:
  TokenReader(int maxLength, bool stopAtLimit, CodeSequence* seq, std::vector<TokenState>* states)
      : coder_(maxLength, stopAtLimit, seq, states) {}

  // False once reading can stop (a non-regular input already over the
  // limit).
  bool Consume(std::string_view chunk) {
    for (const char ch : chunk) {
      if (inComment_) {
        if (ch == '\n') EndLine();
        continue;
      }
      if (IsTokenSeparator(ch)) {
        if (!token_.empty() && !EndToken()) return false;
        if (ch == '\n') EndLine();
        continue;
      }
      if (atLineStart_ && ch == '#') {
        inComment_ = true;
        continue;
      }
      atLineStart_ = false;
      if (token_.size() == kMaxTokenLength) ThrowTokenTooLong(line_);
      token_.push_back(ch);
    }
    return true;
  }

  void Finish() {
    if (!token_.empty()) EndToken();
    coder_.Finish();
  }

 private:
  void EndLine() {
    ++line_;
    atLineStart_ = true;
    inComment_ = false;
  }

  bool EndToken() {
    const bool more = coder_.Add(token_, line_);
    token_.clear();
    return more;
  }

  TokenCoder coder_;
  std::string token_;
  int64_t line_ = 1;
  bool atLineStart_ = true;
  bool inComment_ = false;
};

}  // namespace

TokenCoder::TokenCoder(int maxLength, bool stopAtLimit, CodeSequence* seq,
                       std::vector<TokenState>* states)
    : maxLength_(maxLength), stopAtLimit_(stopAtLimit), seq_(seq), states_(states) {
  // Views into the states' strings stay valid: the vector never grows
  // past this.
  states_->clear();
  states_->reserve(kMaxCodes);
  seq_->codes.clear();
}

bool TokenCoder::Add(std::string_view token, int64_t line) {
  if (token.size() > kMaxTokenLength) ThrowTokenTooLong(line);
  TokenState* state;
  if (last_ != nullptr && last_->token == token) {
    state = last_;
  } else if (const auto it = index_.find(token); it != index_.end()) {
    state = &(*states_)[static_cast<size_t>(it->second)];
  } else {
    if (states_->size() == static_cast<size_t>(kMaxCodes)) {
      ThrowFatal("Maximum number of distinct tokens exceeded: ",
                 "Max = " + std::to_string(kMaxCodes) + ", token " + std::to_string(kMaxCodes + 1) +
                     " is \"" + Printable(token) + "\" on line " + std::to_string(line) + ".");
    }
    const int position = static_cast<int>(states_->size());
    states_->push_back(TokenState{std::string(token), kCodeAlphabet[static_cast<size_t>(position)], 0});
    index_.emplace(states_->back().token, position);
    state = &states_->back();
  }
  last_ = state;
  ++state->count;
  ++length_;
  if (length_ <= maxLength_) seq_->codes.push_back(state->code);
  if (length_ > maxLength_ && stopAtLimit_) {
    stopped_ = true;
    return false;
  }
  return true;
}

void TokenCoder::Finish() {
  if (length_ > maxLength_) ThrowListTooLong(maxLength_, length_, stopped_);
  seq_->K = static_cast<int>(states_->size());
}

void GetTokenData(DataFile& file, int maxLength, CodeSequence* seq,
                  std::vector<TokenState>* states) {
  TokenReader reader(maxLength, !file.regular(), seq, states);
  file.ForEachChunkWhile([&](std::string_view chunk) { return reader.Consume(chunk); });
  reader.Finish();
}

}  // namespace mirvo
