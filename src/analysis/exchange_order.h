// The order of a list's records by descending count that the report's
// exchange procedure gives, computed count by count in time linear in the
// records, and applied to a list.
//
// The procedure is "for each a, for each later b: if a.count < b.count,
// exchange a and b". It sorts by descending count; what it fixes is the
// order of equal counts, which is not the order of first occurrence.
#ifndef MIRVO_ANALYSIS_EXCHANGE_ORDER_H_
#define MIRVO_ANALYSIS_EXCHANGE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis/pattern_list.h"
#include "analysis/record_key.h"
#include "base/huge_pages.h"

namespace mirvo {

// Which way each level of ExchangeOrderOfLevels was merged: kept as it
// stood (every higher record before it), with a galloping search for runs
// of higher records or for runs of its own, or record by record without
// branches. For tests and benchmarks, which must reach every path.
struct MergePaths {
  size_t inPlace = 0;
  size_t galloping = 0;
  size_t lowRuns = 0;
  size_t branchless = 0;
};

// Takes: `byLevel`, the keys of a list's records by descending count and
// ascending within one count, keys ascending as the records stand in the
// list (list positions, or RecordKey, whose first windows ascend so);
// `levels`, by descending count, levels[v].end the end of the v-th count's
// keys in byLevel. Writes to out[k], k < byLevel.size(), the key of the
// record that ends at position k; the records of one count end next to
// each other. `out` may be byLevel itself (the order is then written over
// it); unsafe when keys of one count do not ascend or `out` overlaps
// byLevel otherwise. Counts `paths` if given. Scratch is kept per thread.
template <typename Key>
void ExchangeOrderOfLevels(std::span<const Key> byLevel,
                           std::span<const CompactList::Level> levels, Key* out,
                           MergePaths* paths = nullptr);

// The same order for records given by their counts in list order:
// (*order)[k] is the list position of the record that ends at position k.
void ExchangeOrder(std::span<const int32_t> counts, UninitHugeVector<uint32_t>* order);

// Orders the list's records by descending count as the procedure does.
void SortList(PatternList* list);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_EXCHANGE_ORDER_H_
