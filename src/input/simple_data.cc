#include "input/simple_data.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "mirvo/limits.h"

namespace mirvo {

void GetSimpleData(DataFile& file, CodeSequence* seq) {
  std::array<int64_t, kLetterSlots> letterCounts{};
  seq->codes.clear();
  seq->codes.reserve(kMaxListLength);
  // Counted in 64 bits so that the error detail shows the file's true length.
  int64_t length = 0;
  file.ForEachChunk([&](std::string_view chunk) {
    for (const char ch : chunk) {
      if (!IsCodeLetter(static_cast<unsigned char>(ch))) continue;
      if (length < kMaxListLength) seq->codes.push_back(ch);
      ++letterCounts[static_cast<size_t>(ch - 'A')];
      ++length;
    }
  });
  if (length > kMaxListLength) {
    ThrowFatal("Maximum list length exceeded: ", "Max = " + std::to_string(kMaxListLength) +
                                                     ", length = " + std::to_string(length) + ".");
  }
  int distinct = 0;
  for (const int64_t n : letterCounts) distinct += n > 0 ? 1 : 0;
  seq->K = distinct;
}

}  // namespace mirvo
