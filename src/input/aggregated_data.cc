#include "input/aggregated_data.h"

#include <cstring>
#include <new>
#include <string>

#include "input/data_file.h"
#include "run/fatal.h"

namespace mirvo {

namespace {

// White space of the C locale, which separates the lines of the file.
bool IsWordSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

struct LineSpan {
  uint32_t start;
  uint32_t length;
};

}  // namespace

LineList::LineList() {
  index_.fill(-1);
  nodes_.reserve(MAX_LINES);
}

size_t LineList::SlotOf(std::string_view text) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char ch : text) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h) & (kLineIndexSlots - 1);
}

LineNode* LineList::Find(std::string_view text) {
  for (size_t slot = SlotOf(text);; slot = (slot + 1) & (kLineIndexSlots - 1)) {
    const int16_t at = index_[slot];
    if (at < 0) return nullptr;
    if (nodes_[static_cast<size_t>(at)].text == text) return &nodes_[static_cast<size_t>(at)];
  }
}

LineNode* LineList::Append(std::string_view text, char code) {
  size_t slot = SlotOf(text);
  while (index_[slot] >= 0) slot = (slot + 1) & (kLineIndexSlots - 1);
  index_[slot] = static_cast<int16_t>(nodes_.size());
  nodes_.push_back(LineNode{text, code, 1});
  return &nodes_.back();
}

bool LineOnList(LineList& lines, std::string_view text, LineNode** cursor) {
  *cursor = lines.Find(text);
  return *cursor != nullptr;
}

bool StringIllegal(std::string_view text, char* badChar) {
  *badChar = '\0';
  if (text.empty()) return true;
  for (const char ch : text) {
    if (!IsCodeLetter(static_cast<unsigned char>(ch))) {
      *badChar = ch;
      return true;
    }
  }
  return false;
}

namespace {

int ReadAggregatedData(AggregatedData* data, const std::string& dataFile, bool Az, bool Ae,
                       CodeSequence* seq) {
  DataFile file;
  if (!file.Open(dataFile)) WriteErrorMessage("File not found -", dataFile, false, 1);

  // Shape checks while the file streams past, one word at a time. Only the
  // first MAX_LINES lines are kept (each at most MAX_LINE_LENGTH letters);
  // a longer word keeps nothing beyond that and is only measured. Counts are
  // 64-bit so that error details show the file's true figures.
  data->store.clear();
  data->store.reserve(static_cast<size_t>(MAX_LINES) * MAX_LINE_LENGTH);
  std::vector<LineSpan> spans;
  spans.reserve(MAX_LINES);
  uint64_t lineCount = 0;
  uint64_t firstLength = 0;
  uint64_t wordLength = 0;
  uint32_t wordStart = 0;
  auto end_word = [&]() {
    ++lineCount;
    if (wordLength > static_cast<uint64_t>(MAX_LINE_LENGTH)) {
      WriteErrorMessage("Maximum line length exceeded in -A option: ",
                        "length of line " + std::to_string(lineCount) + " is " +
                            std::to_string(wordLength) + " and max = " +
                            std::to_string(MAX_LINE_LENGTH) + ".\n",
                        false, 1);
    }
    if (lineCount == 1) firstLength = wordLength;
    if (Ae && wordLength != firstLength) {
      WriteErrorMessage("Unexpected ragged data found with -Ae option: ",
                        "line 1 has length of " + std::to_string(firstLength) + " and line " +
                            std::to_string(lineCount) + " has length " +
                            std::to_string(wordLength) + ".\n",
                        false, 1);
    }
    if (lineCount <= static_cast<uint64_t>(MAX_LINES)) {
      spans.push_back(LineSpan{wordStart, static_cast<uint32_t>(wordLength)});
    }
    wordLength = 0;
  };
  file.ForEachChunk([&](std::string_view chunk) {
    for (const char ch : chunk) {
      if (IsWordSpace(ch)) {
        if (wordLength > 0) end_word();
        continue;
      }
      if (wordLength == 0) wordStart = static_cast<uint32_t>(data->store.size());
      if (wordLength < static_cast<uint64_t>(MAX_LINE_LENGTH) &&
          lineCount < static_cast<uint64_t>(MAX_LINES)) {
        data->store.push_back(ch);
      }
      ++wordLength;
    }
  });
  if (wordLength > 0) end_word();
  if (lineCount > static_cast<uint64_t>(MAX_LINES)) {
    WriteErrorMessage("Maximum number of lines exceeded: ",
                      "Maximum number = " + std::to_string(MAX_LINES) +
                          ", number in file = " + std::to_string(lineCount) + ".",
                      false, 1);
  }
  const int nLines = static_cast<int>(lineCount);
  data->nLines = nLines;
  seq->N = nLines;

  auto text_of = [&](int j) {
    const LineSpan span = spans[static_cast<size_t>(j)];
    return std::string_view(data->store.data() + span.start, span.length);
  };

  // Coding: every distinct line gets the next letter of the alphabet, or 'z'
  // for now under Az.
  int nextCode = 0;
  for (int j = 0; j < nLines; ++j) {
    const std::string_view text = text_of(j);
    char bad;
    if (StringIllegal(text, &bad)) {
      WriteErrorMessage("Character out of bounds in data file.",
                        "Line = " + std::to_string(j + 1) + ", bad character = " +
                            std::string(1, bad) + ".",
                        false, 1);
    }
    LineNode* node;
    if (LineOnList(data->lines, text, &node)) {
      ++node->count;
      seq->codes[static_cast<size_t>(j)] = node->code;
      continue;
    }
    // Only a line that needs a new code can exhaust the codes; a repeated
    // line always has one.
    if (!Az && nextCode == kMaxLineCodes) {
      WriteErrorMessage("Maximum number of distinct aggregated lines exceeded.",
                        "Maximum of " + std::to_string(kMaxLineCodes + 1) + " reached on line " +
                            std::to_string(j + 1) +
                            ".\n             Consider using -Az option or recoding data.",
                        false, 1);
    }
    const char code = Az ? 'z' : codeAlphabet[static_cast<size_t>(nextCode++)];
    data->lines.Append(text, code);
    seq->codes[static_cast<size_t>(j)] = code;
  }
  seq->K = nextCode;
  if (!Az) return 0;

  // Under Az the lines seen more than once get codes of their own, in order
  // of first appearance; the lines seen once stay in 'z'.
  nextCode = 0;
  for (int j = 0; j < nLines; ++j) {
    LineNode* node;
    if (!LineOnList(data->lines, text_of(j), &node)) {
      WriteErrorMessage("Inexplcable Error in GetAggregatedData ag1tozero loop.", "", false, 1);
    }
    if (node->count > 1) {
      if (node->code == 'z') {
        if (nextCode == kMaxLineCodes) {
          WriteErrorMessage(
              "Maximum number of distinct aggregated codes (lines) exceeded despite -Az option.",
              "", false, 1);
        }
        node->code = codeAlphabet[static_cast<size_t>(nextCode++)];
      }
      seq->codes[static_cast<size_t>(j)] = node->code;
    }
  }
  seq->K = nextCode + 1;
  return 0;
}

}  // namespace

int GetAggregatedData(AggregatedData* data, const std::string& dataFile, bool Az, bool Ae,
                      CodeSequence* seq) {
  try {
    return ReadAggregatedData(data, dataFile, Az, Ae, seq);
  } catch (const std::bad_alloc&) {
    WriteErrorMessage("Malloc out memory in GetAggregatedData.", "", false, 1);
  }
}

}  // namespace mirvo
