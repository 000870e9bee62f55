#include "input/aggregated_data.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "base/ascii.h"
#include "base/error.h"
#include "base/printable.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// White space separates the lines of the file.
bool IsWordSpace(char ch) { return IsWhiteSpace(ch); }

struct LineSpan {
  uint32_t start;
  uint32_t length;
};

}  // namespace

LineList::LineList() {
  index_.fill(-1);
  nodes_.reserve(kMaxLines);
}

size_t LineList::SlotOf(std::string_view text) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char ch : text) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h) & (kLineIndexSlots - 1);
}

int LineList::Find(std::string_view text) const {
  for (size_t slot = SlotOf(text);; slot = (slot + 1) & (kLineIndexSlots - 1)) {
    const int16_t at = index_[slot];
    if (at < 0 || nodes_[static_cast<size_t>(at)].text == text) return at;
  }
}

int LineList::Append(std::string_view text, char code) {
  size_t slot = SlotOf(text);
  while (index_[slot] >= 0) slot = (slot + 1) & (kLineIndexSlots - 1);
  const int position = static_cast<int>(nodes_.size());
  index_[slot] = static_cast<int16_t>(position);
  nodes_.push_back(LineNode{text, code, 1});
  return position;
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

// Streams the file one word at a time, checking each line's length (and
// under -Ae its equality with the first), and keeps the first kMaxLines
// lines in `store`. From a regular file a longer word keeps nothing beyond
// kMaxLineLength and is only measured, so that the messages give the file's
// true figures (counted in 64 bits); any other input may not end, so it
// stops at the first byte or line over a limit.
std::vector<LineSpan> ScanLines(DataFile& file, bool even, std::vector<char>* store) {
  store->clear();
  store->reserve(static_cast<size_t>(kMaxLines) * kMaxLineLength);
  std::vector<LineSpan> spans;
  spans.reserve(kMaxLines);
  const bool stopAtLimit = !file.regular();
  uint64_t lineCount = 0;
  uint64_t firstLength = 0;
  uint64_t wordLength = 0;
  uint32_t wordStart = 0;
  auto too_long = [&](const std::string& length) {
    ThrowFatal("Maximum line length exceeded in -A option: ",
               "length of line " + std::to_string(lineCount + 1) + " is " + length +
                   " and max = " + std::to_string(kMaxLineLength) + ".\n");
  };
  auto too_many = [&](const std::string& count) {
    ThrowFatal("Maximum number of lines exceeded: ", "Maximum number = " +
                                                         std::to_string(kMaxLines) +
                                                         ", number in file = " + count + ".");
  };
  auto end_word = [&]() {
    if (wordLength > static_cast<uint64_t>(kMaxLineLength)) too_long(std::to_string(wordLength));
    ++lineCount;
    file.NoteData();
    if (lineCount == 1) firstLength = wordLength;
    if (even && wordLength != firstLength) {
      ThrowFatal("Unexpected ragged data found with -Ae option: ",
                 "line 1 has length of " + std::to_string(firstLength) + " and line " +
                     std::to_string(lineCount) + " has length " + std::to_string(wordLength) +
                     ".\n");
    }
    if (lineCount <= static_cast<uint64_t>(kMaxLines)) {
      spans.push_back(LineSpan{wordStart, static_cast<uint32_t>(wordLength)});
    } else if (stopAtLimit) {
      too_many("more than " + std::to_string(kMaxLines));
    }
    wordLength = 0;
  };
  file.ForEachChunk([&](std::string_view chunk) {
    for (size_t i = 0; i < chunk.size();) {
      const char ch = chunk[i];
      if (IsWordSpace(ch)) {
        if (wordLength > 0) end_word();
        ++i;
        continue;
      }
      if (wordLength == 0) wordStart = static_cast<uint32_t>(store->size());
      if (wordLength < static_cast<uint64_t>(kMaxLineLength) &&
          lineCount < static_cast<uint64_t>(kMaxLines)) {
        store->push_back(ch);
        ++wordLength;
        ++i;
        continue;
      }
      // Nothing more of this word is kept: it is only measured, so run to
      // its end at the speed of the scan.
      size_t end = i;
      // Eight bytes at a time while none of them is at or below a blank
      // (every white-space byte is): the test that some byte is below n,
      // ((x - n * 0x01..01) & ~x & 0x80..80) != 0, of the bit-twiddling
      // folklore (Anderson, "Bit Twiddling Hacks").
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      constexpr uint64_t kHighs = 0x8080808080808080ull;
      while (end < chunk.size()) {
        uint64_t x;
        while (end + 8 <= chunk.size() &&
               (std::memcpy(&x, chunk.data() + end, 8), ((x - kOnes * 0x21) & ~x & kHighs) == 0)) {
          end += 8;
        }
        if (end == chunk.size() || IsWordSpace(chunk[end])) break;
        ++end;
      }
      wordLength += end - i;
      i = end;
      if (wordLength > static_cast<uint64_t>(kMaxLineLength) && stopAtLimit) {
        too_long("more than " + std::to_string(kMaxLineLength));
      }
    }
  });
  if (wordLength > 0) end_word();
  if (lineCount > static_cast<uint64_t>(kMaxLines)) too_many(std::to_string(lineCount));
  return spans;
}

// Gives every distinct line the next letter of the alphabet in order of
// first appearance, or 'z' for now under -Az. Returns, per line, the
// position of its node on the list.
std::vector<int> CodeLines(const std::vector<LineSpan>& spans, const std::vector<char>& store,
                           bool pooling, LineList* lines, CodeSequence* seq) {
  std::vector<int> nodeOf(spans.size());
  seq->codes.assign(spans.size(), '\0');
  int nextCode = 0;
  for (size_t j = 0; j < spans.size(); ++j) {
    const std::string_view text(store.data() + spans[j].start, spans[j].length);
    char bad;
    if (StringIllegal(text, &bad)) {
      ThrowFatal("Character out of bounds in data file.",
                 "Line = " + std::to_string(j + 1) + ", bad character = " +
                     Printable(std::string_view(&bad, 1)) +
                     ".");
    }
    int position = lines->Find(text);
    if (position >= 0) {
      ++lines->at(position).count;
    } else {
      // Only a line that needs a new code can exhaust the codes; a repeated
      // line always has one.
      if (!pooling && nextCode == kMaxLineCodes) {
        ThrowFatal("Maximum number of distinct aggregated lines exceeded.",
                   "Maximum of " + std::to_string(kMaxLineCodes + 1) + " reached on line " +
                       std::to_string(j + 1) +
                       ".\n             Consider using -Az option or recoding data.");
      }
      const char code = pooling ? 'z' : kCodeAlphabet[static_cast<size_t>(nextCode++)];
      position = lines->Append(text, code);
    }
    nodeOf[j] = position;
    seq->codes[j] = lines->at(position).code;
  }
  seq->K = nextCode;
  return nodeOf;
}

// Under -Az: the lines seen more than once get codes of their own, in order
// of first appearance; the lines seen once stay in 'z', which counts as one
// code whether or not any line is in it.
void PoolSingleLines(const std::vector<int>& nodeOf, LineList* lines, CodeSequence* seq) {
  int nextCode = 0;
  for (size_t j = 0; j < nodeOf.size(); ++j) {
    LineNode& node = lines->at(nodeOf[j]);
    if (node.count <= 1) continue;
    if (node.code == 'z') {
      if (nextCode == kMaxLineCodes) {
        ThrowFatal(
            "Maximum number of distinct aggregated codes (lines) exceeded despite -Az option.",
            "");
      }
      node.code = kCodeAlphabet[static_cast<size_t>(nextCode++)];
    }
    seq->codes[j] = node.code;
  }
  seq->K = nextCode + 1;
}

}  // namespace

void GetAggregatedData(DataFile& file, const RunOptions& options, AggregatedData* data,
                       CodeSequence* seq) {
  try {
    const std::vector<LineSpan> spans = ScanLines(file, options.Ae, &data->store);
    data->nLines = static_cast<int>(spans.size());
    const std::vector<int> nodeOf = CodeLines(spans, data->store, options.Az, &data->lines, seq);
    if (options.Az) PoolSingleLines(nodeOf, &data->lines, seq);
  } catch (const std::bad_alloc&) {
    ThrowFatal("Malloc out memory in GetAggregatedData.", "");
  }
}

}  // namespace mirvo
