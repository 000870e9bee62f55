// The counts of one length's patterns as levels (how many patterns have
// each count): all that the entropies of -x read, whichever counter
// produced the counts, in far less room than one count per pattern.
#ifndef MIRVO_ANALYSIS_COUNT_LEVELS_H_
#define MIRVO_ANALYSIS_COUNT_LEVELS_H_

#include <cstdint>

namespace mirvo {

struct CountLevel {
  int64_t count = 0;     // occurrences of each pattern of the level
  int64_t patterns = 0;  // patterns with that count
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COUNT_LEVELS_H_
