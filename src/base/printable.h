// Bytes from data and file names made safe for a terminal: printable ASCII
// as it is, every other byte as \xNN.
#ifndef MIRVO_BASE_PRINTABLE_H_
#define MIRVO_BASE_PRINTABLE_H_

#include <string>
#include <string_view>

namespace mirvo {

// With `reversible`, a backslash is written \\ as well, so that no two
// texts print alike (a byte 0xff and the four characters \xff differ): for
// labels that stand for distinct states.
inline std::string Printable(std::string_view text, bool reversible = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(text.size());
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (reversible && ch == '\\') {
      s += "\\\\";
    } else if (u >= 0x20 && u < 0x7f) {
      s.push_back(ch);
    } else {
      s += "\\x";
      s.push_back(kHex[u >> 4]);
      s.push_back(kHex[u & 15]);
    }
  }
  return s;
}

// Most bytes of a field of the data that a message quotes: a field may be
// megabytes long, and its start tells what it is.
inline constexpr size_t kMaxQuotedBytes = 80;

// `text` in double quotes for a message, Printable, cut after
// kMaxQuotedBytes bytes with its length said.
inline std::string Quoted(std::string_view text) {
  if (text.size() <= kMaxQuotedBytes) return "\"" + Printable(text) + "\"";
  return "\"" + Printable(text.substr(0, kMaxQuotedBytes)) + "...\" (" +
         std::to_string(text.size()) + " bytes)";
}

}  // namespace mirvo

#endif  // MIRVO_BASE_PRINTABLE_H_
