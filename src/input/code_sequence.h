// The series under analysis, one letter code per time point, as every
// reader produces it.
#ifndef MIRVO_INPUT_CODE_SEQUENCE_H_
#define MIRVO_INPUT_CODE_SEQUENCE_H_

#include <cstdint>
#include <string>
#include <string_view>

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

// The error of a series longer than `maxLength` codes: its true length, or
// "more than" the limit when reading stopped there (an input that may not
// end).
[[noreturn]] void ThrowListTooLong(int64_t maxLength, int64_t length, bool stopped);

struct CodeSequence {
  std::string codes;  // in series order
  int K = 0;          // distinct codes

  int N() const { return static_cast<int>(codes.size()); }
  std::string_view View() const { return codes; }
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_CODE_SEQUENCE_H_
