// Turns a file of lines (words of letters, one letter per categorical
// variable) into a code sequence with one code per distinct line, and keeps
// the distinct lines for the aggregation report.
#ifndef MIRVO_INPUT_AGGREGATED_DATA_H_
#define MIRVO_INPUT_AGGREGATED_DATA_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "input/code_sequence.h"
#include "input/data_file.h"
#include "input/line_node.h"
#include "mirvo/options.h"

namespace mirvo {

// Slots of the line index: a power of two above twice kMaxLines.
inline constexpr size_t kLineIndexSlots = 4096;

// The distinct lines in order of first appearance, with a hash index beside
// them. Texts view the reader's store of lines.
class LineList {
 public:
  LineList();
  std::span<const LineNode> nodes() const { return nodes_; }
  // The position of the node holding `text`, or -1.
  int Find(std::string_view text) const;
  // Appends a node for a text not yet on the list; returns its position.
  int Append(std::string_view text, char code);
  LineNode& at(int position) { return nodes_[static_cast<size_t>(position)]; }

 private:
  size_t SlotOf(std::string_view text) const;

  std::vector<LineNode> nodes_;
  std::array<int16_t, kLineIndexSlots> index_;
};

// True if `text` is empty (badChar = '\0') or holds a character that is not
// an ASCII letter (badChar = the first one).
bool StringIllegal(std::string_view text, char* badChar);

// Everything the aggregated reader produces; lines view `store`.
struct AggregatedData {
  std::vector<char> store;  // the texts of the first kMaxLines lines
  LineList lines;
  int nLines = 0;
};

// Reads `file` and codes its lines into `seq` (one code per line; K = the
// number of codes, 'z' counted under -Az). Under -Ae every line must have
// the length of the first. Every fault is fatal.
void GetAggregatedData(DataFile& file, const RunOptions& options, AggregatedData* data,
                       CodeSequence* seq);

}  // namespace mirvo

#endif  // MIRVO_INPUT_AGGREGATED_DATA_H_
