// The byte classes of the C locale that every reader of text shares.
#ifndef MIRVO_BASE_ASCII_H_
#define MIRVO_BASE_ASCII_H_

#include <array>

namespace mirvo {

// White space as isspace() in the C locale: blank, tab, line feed, vertical
// tab, form feed, carriage return. A table, as the readers test every byte.
inline constexpr std::array<bool, 256> kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (const unsigned char ch : {' ', '\t', '\n', '\v', '\f', '\r'}) table[ch] = true;
  return table;
}();

inline bool IsWhiteSpace(char ch) { return kWhiteSpace[static_cast<unsigned char>(ch)]; }

// An ASCII capital as its small letter; any other byte as it is.
inline char ToLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace mirvo

#endif  // MIRVO_BASE_ASCII_H_
