#include "input/simple_data.h"

#include <array>
#include <cstdint>
#include <string>

#include "input/data_file.h"
#include "run/fatal.h"

namespace mirvo {

int GetSimpleData(CodeSequence* seq, const std::string& path) {
  std::array<int64_t, kLetterSlots> letterCounts{};
  DataFile file;
  if (!file.Open(path)) WriteErrorMessage("File not found -", path, false, 1);
  // Counted in 64 bits so that the error detail shows the file's true length.
  int64_t length = 0;
  file.ForEachChunk([&](std::string_view chunk) {
    for (const char ch : chunk) {
      if (!IsCodeLetter(static_cast<unsigned char>(ch))) continue;
      if (length < MAX_LIST_LENGTH) seq->codes[static_cast<size_t>(length)] = ch;
      ++letterCounts[static_cast<size_t>(ch - 'A')];
      ++length;
    }
  });
  int distinct = 0;
  for (const int64_t n : letterCounts) distinct += n > 0 ? 1 : 0;
  if (length > MAX_LIST_LENGTH) {
    WriteErrorMessage("Maximum list length exceeded: ",
                      "Max = " + std::to_string(MAX_LIST_LENGTH) +
                          ", length = " + std::to_string(length) + ".",
                      false, 1);
  }
  seq->N = static_cast<int>(length);
  seq->K = distinct;
  return 0;
}

}  // namespace mirvo
