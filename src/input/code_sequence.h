// The series under analysis, one letter code per time point, as every
// reader produces it.
#ifndef MIRVO_INPUT_CODE_SEQUENCE_H_
#define MIRVO_INPUT_CODE_SEQUENCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// The order in which aggregated lines (and tokens) receive their codes.
inline constexpr std::string_view kCodeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// One slot per character from 'A' to 'z' (the six between 'Z' and 'a'
// included), indexed by the character minus 'A'.
inline constexpr int kLetterSlots = 'z' - 'A' + 1;

inline bool IsCodeLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The message of a series longer than its limit.
inline constexpr std::string_view kListTooLongMessage = "Maximum list length exceeded: ";

// The error of a series longer than `maxLength` codes: its true length, or
// "more than" the limit when reading stopped there (an input that may not
// end).
[[noreturn]] void ThrowListTooLong(int64_t maxLength, int64_t length, bool stopped);

// The error of an input that may not end giving more than
// kMaxStreamedSeries series; `what` names them ("records").
[[noreturn]] void ThrowTooManyStreamedSeries(std::string_view what);

// The most states a series of labelled states (tokens, a column, measured
// values) may have: one more than the letters code, and the series' codes
// are state numbers of 16 bits.
inline constexpr int kMaxStates = 65535;

// What joins the names of the states of a pattern of a series of more
// states than letters: the names themselves would run together. Within a
// name the separator and kStateEscape are written after kStateEscape, so
// that a text splits back into its names whatever they hold.
inline constexpr std::string_view kStateSeparator = "|";
inline constexpr char kStateEscape = '\\';

// Appends `name` to `text` as a pattern's text holds it.
inline void AppendStateName(std::string_view name, std::string* text) {
  if (name.find_first_of("|\\") == std::string_view::npos) {
    *text += name;
    return;
  }
  for (const char ch : name) {
    if (ch == kStateSeparator[0] || ch == kStateEscape) *text += kStateEscape;
    *text += ch;
  }
}

struct CodeSequence {
  std::string codes;  // in series order: letters
  // A series of more than kMaxCodes states has no letters: its codes are
  // the states' numbers in order of first appearance, and `codes` is empty.
  bool manyStates = false;
  std::u16string states;
  int K = 0;  // distinct codes

  int N() const { return static_cast<int>(manyStates ? states.size() : codes.size()); }
  std::string_view View() const { return codes; }
  std::u16string_view StatesView() const { return states; }
};

// The text of a pattern as the reports write it: the letters of its
// windows, or, for a series of many states, the states' names joined by
// kStateSeparator (each written by AppendStateName).
class PatternText {
 public:
  explicit PatternText(std::string_view codes) : codes_(codes) {}
  PatternText(std::u16string_view states, const std::vector<std::string>* names)
      : states_(states), names_(names) {}

  // Whether every text is letters, which need no quoting anywhere.
  bool letters() const { return names_ == nullptr; }
  // The pattern of C codes from `offset`; valid until the next call.
  std::string_view Of(int32_t offset, int C) const {
    const size_t at = static_cast<size_t>(offset), length = static_cast<size_t>(C);
    if (names_ == nullptr) return codes_.substr(at, length);
    joined_.clear();
    for (size_t k = 0; k < length; ++k) {
      if (k > 0) joined_ += kStateSeparator;
      AppendStateName((*names_)[states_[at + k]], &joined_);
    }
    return joined_;
  }

 private:
  std::string_view codes_;
  std::u16string_view states_;
  const std::vector<std::string>* names_ = nullptr;
  mutable std::string joined_;
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_CODE_SEQUENCE_H_
