/*
 * Splits a data file into tokens and turns them into a coded series with a table of its distinct
 * states. ForEachToken feeds the file's chunks to a TokenReader, which carries a half-read token,
 * the line number and the comment state from one chunk to the next and hands finished tokens to a
 * callback. For GetTokenData that callback is TokenCoder::Add, which finds or creates the token's
 * state and appends its code. A false from the callback travels back through Consume and ends the
 * reading. At the end of the input the reader delivers a token that no separator closed, then the
 * coder checks the length and sets K.
 */
#include "input/token_data.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/ascii.h"
#include "base/error.h"
#include "base/printable.h"
#include "input/simple_data.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// An integer: digits, with a sign before them where `signed`.
bool IsInteger(std::string_view text, bool withSign) {
  if (withSign && !text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char ch : text) {
    if (!IsDigit(ch)) return false;
  }
  return true;
}

[[noreturn]] void ThrowTokenTooLong(int64_t line) {
  ThrowFatal("Maximum token length exceeded: ",
             "line " + std::to_string(line) + ", max = " + std::to_string(kMaxTokenLength) + ".");
}

class TokenReader {
 public:
  TokenReader(const std::function<bool(std::string_view, int64_t)>& sink, TokenSyntax syntax)
      : sink_(sink), syntax_(syntax), comma_(syntax.decimalComma ? ';' : ',') {}

  // False once reading can stop (a non-regular input already over the
  // limit).
  bool Consume(std::string_view chunk) {
    for (const char ch : chunk) {
      if (inComment_) {
        if (ch == '\n') EndLine();
        continue;
      }
      if (IsWhiteSpace(ch) || ch == comma_) {
        if (!token_.empty() && !EndToken()) return false;
        // A comma keeps the run open and is counted, while white space closes it: "1,5" is one run
        // of two tokens, "1, 5" two runs of one.
        if (ch == comma_) {
          ++runCommas_;
        } else {
          EndRun();
        }
        // Counted only after the token and the run are closed, so that both still carry the line
        // they stand on.
        if (ch == '\n') EndLine();
        continue;
      }
      // Blanks and separators leave atLineStart_ set, so an indented "# note" is a comment, while
      // the "#b" of "a #b" is a token.
      if (atLineStart_ && ch == '#') {
        inComment_ = true;
        continue;
      }
      atLineStart_ = false;
      // Tested before the byte is added: a token of exactly kMaxTokenLength bytes passes and the
      // next byte is fatal, which also bounds token_ on input without separators.
      if (token_.size() == kMaxTokenLength) ThrowTokenTooLong(line_);
      token_.push_back(ch);
    }
    return true;
  }

  void Finish() {
    if (!token_.empty()) EndToken();
    EndRun();
  }

 private:
  // A run of tokens between blanks ends: "1,5" alone is refused where
  // numbers are read with a decimal point.
  void EndRun() {
    // For "1,5" the first token meets no comma yet and the second makes runTokens_ 2 with
    // runCommas_ 1, so it is refused; "1,5,7" has three tokens and "1,,5" two commas, and both
    // pass.
    if (syntax_.numbers && runTokens_ == 2 && runCommas_ == 1 && runAmbiguous_) {
      ThrowFatal("Ambiguous number in data file: ",
                 Quoted(first_ + "," + second_) + " on line " + std::to_string(runLine_) +
                     " (use " + Mention("-decimal comma") +
                     " for a decimal comma, or a blank after a comma that parts two values).");
    }
    runTokens_ = 0;
    runCommas_ = 0;
    runAmbiguous_ = false;
  }

  void EndLine() {
    ++line_;
    atLineStart_ = true;
    inComment_ = false;
  }

  bool EndToken() {
    if (syntax_.numbers) {
      // Only the first two tokens of a run, and only integers, are kept.
      if (runTokens_ == 0) {
        runAmbiguous_ = runCommas_ == 0 && IsInteger(token_, true);
        if (runAmbiguous_) first_ = token_;
        runLine_ = line_;
      } else if (runTokens_ == 1) {
        // No sign is accepted after the comma, as a decimal part has none: "-1,5" is refused but
        // "1,-5" is read as two values.
        runAmbiguous_ = runAmbiguous_ && IsInteger(token_, false);
        if (runAmbiguous_) second_ = token_;
      }
      ++runTokens_;
    }
    const bool more = sink_(token_, line_);
    token_.clear();
    return more;
  }

  const std::function<bool(std::string_view, int64_t)>& sink_;
  const TokenSyntax syntax_;
  const char comma_;  // what parts tokens besides white space
  // The run of tokens between blanks being read (TokenSyntax::numbers).
  int runTokens_ = 0;
  int runCommas_ = 0;
  bool runAmbiguous_ = false;
  std::string first_, second_;
  int64_t runLine_ = 1;
  std::string token_;
  int64_t line_ = 1;
  bool atLineStart_ = true;
  bool inComment_ = false;
};

}  // namespace

TokenCoder::TokenCoder(int maxLength, bool stopAtLimit, CodeSequence* seq,
                       std::vector<TokenState>* states)
    : maxLength_(maxLength), stopAtLimit_(stopAtLimit), seq_(seq), states_(states) {
  states_->clear();
  states_->reserve(kMaxCodes);
  seq_->codes.clear();
  seq_->states.clear();
  seq_->manyStates = false;
}

bool TokenCoder::Add(std::string_view token, int64_t line) {
  if (token.size() > kMaxTokenLength) ThrowTokenTooLong(line);
  int number;
  // A token equal to the one before it skips the hash lookup, which pays off in long runs of one
  // state.
  if (last_ >= 0 && (*states_)[static_cast<size_t>(last_)].token == token) {
    number = last_;
  } else if (const auto it = index_.find(token); it != index_.end()) {
    number = it->second;
  } else {
    if (states_->size() == static_cast<size_t>(kMaxStates)) {
      std::string names;
      for (size_t i = 0; i < 64; ++i) names += (*states_)[i].token + " ";
      ThrowFatal("Maximum number of distinct tokens exceeded: ",
                 "Max = " + std::to_string(kMaxStates) + ", token " + std::to_string(kMaxStates + 1) +
                     " is " + Quoted(token) + " " + place_ + std::to_string(line) + "." +
                     (LooksNumeric(names + std::string(token))
                          ? " The tokens look like measured values: turn them into states with " +
                                Mention("-ordinal M") + " or " + Mention("-bins N") + "."
                          : ""));
    }
    number = static_cast<int>(states_->size());
    if (number == kMaxCodes) {
      // One state more than letters: the series so far is recoded by
      // state numbers, and every later state has no letter.
      seq_->manyStates = true;
      // Inverts the alphabet: the letter at position 3 of kCodeAlphabet maps back to state number
      // 3.
      std::array<char16_t, 256> numberOf{};
      for (size_t i = 0; i < kCodeAlphabet.size(); ++i) {
        numberOf[static_cast<unsigned char>(kCodeAlphabet[i])] = static_cast<char16_t>(i);
      }
      seq_->states.reserve(seq_->codes.size() * 2);
      for (const char code : seq_->codes) seq_->states.push_back(numberOf[static_cast<unsigned char>(code)]);
      // Swapping with an empty temporary gives the buffer back, where clear() would keep its
      // capacity.
      std::string().swap(seq_->codes);
    }
    const char letter = number < kMaxCodes ? kCodeAlphabet[static_cast<size_t>(number)] : '\0';
    states_->push_back(TokenState{std::string(token), letter, 0});
    keys_.emplace_back(token);
    // The key has to view the stored copy, since the bytes behind `token` belong to the caller and
    // TokenReader clears its buffer after each call.
    index_.emplace(keys_.back(), number);
  }
  last_ = number;
  // Taken only after a new state has been pushed, as growth of the vector would leave an earlier
  // reference dangling.
  TokenState& state = (*states_)[static_cast<size_t>(number)];
  ++state.count;
  ++length_;
  // Events past the limit are counted but not stored, so the series holds at most maxLength_ codes
  // while length_ goes on growing for the message.
  if (length_ <= maxLength_) {
    if (seq_->manyStates) {
      seq_->states.push_back(static_cast<char16_t>(number));
    } else {
      seq_->codes.push_back(state.code);
    }
  }
  if (length_ > maxLength_ && stopAtLimit_) {
    stopped_ = true;
    return false;
  }
  return true;
}

void TokenCoder::Finish() {
  // stopped_ tells the message that length_ is only where reading broke off, not the full count.
  if (length_ > maxLength_) ThrowListTooLong(maxLength_, length_, stopped_);
  seq_->K = static_cast<int>(states_->size());
}

void ForEachToken(DataFile& file, const std::function<bool(std::string_view, int64_t)>& token,
                  TokenSyntax syntax) {
  // A named object, because TokenReader keeps a reference to its sink and a temporary would be
  // gone before the first chunk.
  const std::function<bool(std::string_view, int64_t)> noted = [&](std::string_view text,
                                                                    int64_t line) {
    file.NoteData();
    return token(text, line);
  };
  TokenReader reader(noted, syntax);
  bool stopped = false;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    stopped = !reader.Consume(chunk);
    return !stopped;
  });
  // After a stop the callback must not be called again, so the reader is closed only when the
  // input ran out.
  if (!stopped) reader.Finish();
}

void GetTokenData(DataFile& file, int maxLength, CodeSequence* seq,
                  std::vector<TokenState>* states) {
  TokenCoder coder(maxLength, !file.regular(), seq, states);
  ForEachToken(file,
               [&](std::string_view text, int64_t line) { return coder.Add(text, line); });
  coder.Finish();
}

}  // namespace mirvo
