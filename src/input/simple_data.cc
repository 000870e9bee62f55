#include "input/simple_data.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/ascii.h"
#include "base/error.h"

namespace mirvo {

namespace {

// Letters stored up front for a long series: the codes grow as they come,
// so memory follows the series and not the limit.
constexpr int64_t kInitialReserve = 1 << 16;

}  // namespace

void GetSimpleData(DataFile& file, int maxLength, CodeSequence* seq, IgnoredBytes* ignored) {
  std::array<int64_t, kLetterSlots> letterCounts{};
  seq->codes.clear();
  seq->codes.reserve(static_cast<size_t>(std::min<int64_t>(maxLength, kInitialReserve)));
  *ignored = IgnoredBytes{};
  const bool stopAtLimit = !file.regular();
  // Counted in 64 bits so that the error detail shows the file's true length.
  int64_t length = 0;
  int64_t line = 1;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    for (const char ch : chunk) {
      if (!IsCodeLetter(static_cast<unsigned char>(ch))) {
        if (ch == '\n') {
          ++line;
        } else if (!IsWhiteSpace(ch) && ignored->count++ == 0) {
          ignored->first = ch;
          ignored->firstLine = line;
        }
        continue;
      }
      if (length < maxLength) seq->codes.push_back(ch);
      ++letterCounts[static_cast<size_t>(ch - 'A')];
      if (++length > maxLength && stopAtLimit) return false;
    }
    return true;
  });
  if (length > maxLength) ThrowListTooLong(maxLength, length, stopAtLimit);
  int distinct = 0;
  for (const int64_t n : letterCounts) distinct += n > 0 ? 1 : 0;
  seq->K = distinct;
}

}  // namespace mirvo
