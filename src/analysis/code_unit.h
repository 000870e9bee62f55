// The unit of a sequence's codes: a letter (char), as the letters mode and
// series of up to 52 states are coded, or a state's number (char16_t), as a
// series of more states than letters is. The analysis is written once for
// both.
#ifndef MIRVO_ANALYSIS_CODE_UNIT_H_
#define MIRVO_ANALYSIS_CODE_UNIT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mirvo {

template <typename Code>
struct CodeUnit;

template <>
struct CodeUnit<char> {
  // A code's number among the distinct codes of a sequence.
  using Dense = uint8_t;
  // The values a code can take.
  static constexpr size_t kValues = 256;
  static size_t Value(char code) { return static_cast<unsigned char>(code); }
};

template <>
struct CodeUnit<char16_t> {
  using Dense = uint16_t;
  static constexpr size_t kValues = 65536;
  static size_t Value(char16_t code) { return code; }
};

// Numbers the distinct codes of a sequence 0, 1, ... in order of first
// appearance into index[value] (kValues entries) and returns how many
// there are.
template <typename Code>
int IndexCodes(std::basic_string_view<Code> codes, typename CodeUnit<Code>::Dense* index) {
  using Unit = CodeUnit<Code>;
  // On the stack for letters; 64 KiB on the heap for state numbers.
  std::conditional_t<sizeof(Code) == 1, std::array<bool, Unit::kValues>, std::vector<uint8_t>> seen{};
  if constexpr (sizeof(Code) != 1) seen.assign(Unit::kValues, 0);
  int distinct = 0;
  for (const Code code : codes) {
    const size_t v = Unit::Value(code);
    if (!seen[v]) {
      seen[v] = true;
      index[v] = static_cast<typename Unit::Dense>(distinct++);
    }
  }
  return distinct;
}

// Ranks the distinct codes of a sequence 1, 2, ... in code order into
// rank[value] (kValues entries; 0 for a value the sequence lacks) and
// returns the number of ranks with 0, the end of a suffix: the alphabet
// of the suffix sorts.
template <typename Code>
uint32_t RankCodes(std::basic_string_view<Code> codes, std::vector<uint32_t>* rank) {
  rank->assign(CodeUnit<Code>::kValues, 0);
  for (const Code code : codes) (*rank)[CodeUnit<Code>::Value(code)] = 1;
  uint32_t next = 1;
  for (uint32_t& r : *rank) {
    const uint32_t seen = r;
    r = seen != 0 ? next : 0;
    next += seen;
  }
  return next;
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_CODE_UNIT_H_
