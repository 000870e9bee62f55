// Turns a file of lines (words of letters, one letter per categorical
// variable) into a code sequence with one code per distinct line, and keeps
// the distinct lines for the aggregation report.
#ifndef MIRVO_INPUT_AGGREGATED_DATA_H_
#define MIRVO_INPUT_AGGREGATED_DATA_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mirvo/records.h"

namespace mirvo {

// Slots of the line index: a power of two above twice MAX_LINES.
inline constexpr size_t kLineIndexSlots = 4096;

// The distinct lines in order of first appearance, with a hash index beside
// them. Texts view the reader's store of lines.
class LineList {
 public:
  LineList();
  const std::vector<LineNode>& nodes() const { return nodes_; }
  // The node holding `text`, or nullptr.
  LineNode* Find(std::string_view text);
  // Appends a node for a text not yet on the list.
  LineNode* Append(std::string_view text, char code);

 private:
  size_t SlotOf(std::string_view text) const;

  std::vector<LineNode> nodes_;
  std::array<int16_t, kLineIndexSlots> index_;
};

// Looks `text` up; true leaves `*cursor` on the match, false on nullptr.
bool LineOnList(LineList& lines, std::string_view text, LineNode** cursor);

// True if `text` is empty (badChar = '\0') or holds a character that is not
// an ASCII letter (badChar = the first one).
bool StringIllegal(std::string_view text, char* badChar);

// Everything the aggregated reader produces; lines view `store`.
struct AggregatedData {
  std::vector<char> store;  // the texts of the first MAX_LINES lines
  LineList lines;
  int nLines = 0;
};

// Reads `dataFile` once and codes its lines into `seq` (N = nLines, K = the
// number of codes, 'z' counted under Az). Under Ae every line must have the
// length of the first. Every fault is fatal. Returns 0.
int GetAggregatedData(AggregatedData* data, const std::string& dataFile, bool Az, bool Ae,
                      CodeSequence* seq);

}  // namespace mirvo

#endif  // MIRVO_INPUT_AGGREGATED_DATA_H_
