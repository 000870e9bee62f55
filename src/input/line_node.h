// One distinct line of an aggregated file: the record that the aggregation
// table and the line entropy read.
#ifndef MIRVO_INPUT_LINE_NODE_H_
#define MIRVO_INPUT_LINE_NODE_H_

#include <string_view>

namespace mirvo {

struct LineNode {
  std::string_view text;  // views the reader's store of lines
  char code = 0;
  int count = 0;
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_LINE_NODE_H_
