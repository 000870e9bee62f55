// The error every stage throws to end a run; the run layer alone turns it
// into the message on standard error and the exit status.
#ifndef MIRVO_BASE_ERROR_H_
#define MIRVO_BASE_ERROR_H_

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace mirvo {

// A fatal error: the message and its detail as the error line shows them,
// and whether the usage line follows. Every fatal error ends the run with
// status 1. Stages never catch it.
class FatalError : public std::exception {
 public:
  FatalError(std::string_view message, std::string_view detail, bool showUsage = false)
      : message_(message), detail_(detail), showUsage_(showUsage) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::string& detail() const { return detail_; }
  bool showUsage() const { return showUsage_; }
  // A line of help after the message (a did-you-mean, the option that
  // lifts a limit), without its lead; empty for none.
  const std::string& hint() const { return hint_; }
  FatalError& WithHint(std::string hint) {
    hint_ = std::move(hint);
    return *this;
  }
  // The same error with `spell` applied to its texts.
  template <typename Spell>
  FatalError Spelled(Spell spell) const {
    FatalError out(spell(message_), spell(detail_), showUsage_);
    out.hint_ = spell(hint_);
    return out;
  }

 private:
  std::string message_;
  std::string detail_;
  bool showUsage_;
  std::string hint_;
};

// Throws the FatalError of `message` and `detail`: never returns.
[[noreturn]] inline void ThrowFatal(std::string_view message, std::string_view detail,
                                    bool showUsage = false) {
  throw FatalError(message, detail, showUsage);
}

// An option named in a message ("-missing skip", "-ordinal M"), marked so
// that each front door spells it as its callers name options: the program
// as written, the module as its keywords (missing='skip', ordinal=M). The
// marks never reach an output: the run layer spells every message it
// writes (SpellMentions).
inline constexpr char kMentionOpen = '\x01';
inline constexpr char kMentionClose = '\x02';
inline std::string Mention(std::string_view option) {
  return std::string(1, kMentionOpen) + std::string(option) + kMentionClose;
}

// The message of a failed write on standard output; its detail is the
// system's reason.
inline constexpr std::string_view kWriteErrorMessage = "Write error on standard output: ";

}  // namespace mirvo

#endif  // MIRVO_BASE_ERROR_H_
