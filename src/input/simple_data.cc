#include "input/simple_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "base/ascii.h"
#include "base/error.h"

namespace mirvo {

namespace {

// Letters stored up front for a long series: the codes grow as they come,
// so memory follows the series and not the limit.
constexpr int64_t kInitialReserve = 1 << 16;

}  // namespace

bool LooksNumeric(std::string_view text) {
  int words = 0, numbers = 0;
  size_t i = 0;
  const auto separator = [](char ch) { return IsWhiteSpace(ch) || ch == ',' || ch == ';'; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    if (end == i) break;
    // The last word may be cut by the end of the sample.
    if (end == text.size() && words >= kNumericWords) break;
    ++words;
    double value;
    const char* first = text.data() + i;
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, text.data() + end, value);
    numbers += ec == std::errc() && ptr == text.data() + end ? 1 : 0;
    i = end;
  }
  return words >= kNumericWords && numbers * 10 >= words * 9;
}

bool LooksLikeFasta(std::string_view start) {
  size_t i = 0;
  while (i < start.size() && IsWhiteSpace(start[i])) ++i;
  return i < start.size() && start[i] == '>';
}

bool LooksLikeTable(std::string_view start) {
  const size_t first = start.find('\n');
  if (first == std::string_view::npos) return false;
  const size_t second = start.find('\n', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view head = start.substr(0, first);
  const std::string_view next = start.substr(first + 1, second - first - 1);
  for (const char separator : {',', ';', '\t'}) {
    const auto count = [separator](std::string_view line) {
      return std::count(line.begin(), line.end(), separator);
    };
    if (count(head) > 0 && count(head) == count(next)) return true;
  }
  return false;
}

void GetSimpleData(DataFile& file, int maxLength, CodeSequence* seq, IgnoredBytes* ignored) {
  // Which letters occur: a flag each, not a count, so that a run of one
  // letter is not a chain of increments of one number.
  std::array<uint8_t, kLetterSlots> seen{};
  seq->codes.clear();
  // A file's size bounds its codes: reserving it spares the copies of a
  // growing string (untouched room takes no memory).
  seq->codes.reserve(static_cast<size_t>(
      std::min<int64_t>(maxLength, std::max(kInitialReserve, file.sizeHint()))));
  *ignored = IgnoredBytes{};
  const bool stopAtLimit = !file.regular();
  // Counted in 64 bits so that the error detail shows the file's true length.
  int64_t length = 0;
  int64_t line = 1;
  // The start of the file, to tell measured values from letters if bytes
  // were skipped.
  std::string start;
  file.ForEachChunkWhile([&](std::string_view chunk) {
    if (start.empty()) start.assign(chunk);
    const size_t size = chunk.size();
    for (size_t i = 0; i < size;) {
      const char ch = chunk[i];
      if (!IsCodeLetter(static_cast<unsigned char>(ch))) {
        if (ch == '\n') {
          ++line;
        } else if (!IsWhiteSpace(ch) && ignored->count++ == 0) {
          ignored->first = ch;
          ignored->firstLine = line;
        }
        ++i;
        continue;
      }
      // A run of letters goes in at once, as far as the limit allows.
      size_t end = i;
      for (; end < size && IsCodeLetter(static_cast<unsigned char>(chunk[end])); ++end) {
        seen[static_cast<size_t>(chunk[end] - 'A')] = 1;
      }
      const int64_t run = static_cast<int64_t>(end - i);
      file.NoteData();
      if (length < maxLength) {
        seq->codes.append(chunk.substr(i, static_cast<size_t>(std::min(run, maxLength - length))));
      }
      if (length + run > maxLength && stopAtLimit) {
        length = static_cast<int64_t>(maxLength) + 1;  // reading stops at the first code too many
        return false;
      }
      length += run;
      i = end;
    }
    return true;
  });
  // Said before a refusal too, whose hint it decides.
  ignored->looksFasta = LooksLikeFasta(start);
  ignored->looksTable = !ignored->looksFasta && LooksLikeTable(start);
  if (length > maxLength) ThrowListTooLong(maxLength, length, stopAtLimit);
  if (ignored->count > 0) ignored->looksNumeric = LooksNumeric(start);
  int distinct = 0;
  for (const uint8_t n : seen) distinct += n;
  seq->K = distinct;
}

}  // namespace mirvo
