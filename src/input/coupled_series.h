// Series of states observed at the same times, read together for the
// measures of information flow between them.
#ifndef MIRVO_INPUT_COUPLED_SERIES_H_
#define MIRVO_INPUT_COUPLED_SERIES_H_

#include <cstdint>
#include <vector>

namespace mirvo {

// One member of an ensemble (a series, or one of many pooled): the states
// of the target, the source and, if given, the condition at the same
// times, each numbered from 0. No window crosses from one member to the next.
struct CoupledSeries {
  std::vector<uint32_t> target;
  std::vector<uint32_t> source;
  std::vector<uint32_t> given;  // empty: none
};

}  // namespace mirvo

#endif  // MIRVO_INPUT_COUPLED_SERIES_H_
