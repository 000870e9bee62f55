#include "analysis/series_analysis.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

#include "analysis/pattern_stats.h"
#include "analysis/class_counter.h"
#include "analysis/exchange_order.h"
#include "analysis/window_groups.h"
#include "base/cancel.h"
#include "base/progress.h"
#include "base/error.h"

namespace mirvo {

namespace {

// Drops the records of the patterns that hold a joint of the segments,
// keeping the order of the rest.
void DropBridging(PatternList* list, const Segments& segments) {
  auto& records = list->records;
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!segments.Bridges(records[i].offset, list->length)) records[kept++] = records[i];
  }
  records.resize(kept);
}

// The codes the counters read: `series` itself, or for several segments
// their codes joined in `joined`.
template <typename Code>
std::basic_string_view<Code> CountedCodes(std::basic_string_view<Code> series,
                                          const Segments* segments,
                                          std::basic_string<Code>* joined) {
  if (segments == nullptr || !segments->several()) return series;
  *joined = segments->Join(series);
  return *joined;
}

}  // namespace

template <typename Code>
std::vector<FinalStatsRecord> AnalyseSeries(std::basic_string_view<Code> series, int K, int c,
                                            const LengthDone& done,
                                            std::vector<ExtendedStatsRecord>* extended,
                                            int exactUpTo, const Segments* segments) {
  const int N = static_cast<int>(series.size());
  // Several segments are counted in their joined codes, in which a window
  // that bridges two holds a joint: such patterns are dropped from every
  // list before it is ordered and measured.
  const bool several = segments != nullptr && segments->several();
  std::basic_string<Code> joined;
  const std::basic_string_view<Code> codes = CountedCodes(series, segments, &joined);
  const int M = static_cast<int>(codes.size());
  std::vector<FinalStatsRecord> finals;
  try {
    finals.reserve(static_cast<size_t>(c));
    PatternList list;
    ProbTable probTable{};
    // Filled once a length needs it, after length 1 has set the table.
    std::vector<long double> logSums;
    // -x reads the class of every window at the shorter length, which only
    // the counter keeps; otherwise the window groups count.
    std::optional<BasicPatternCounter<Code>> counter;
    std::optional<BasicWindowGroups<Code>> groups;
    if (extended) {
      counter.emplace(codes);
    } else {
      groups.emplace(codes, c);
    }
    // The classes of length C - 1 of the windows j = 0 .. N - C, taken
    // before counting length C replaces them: the prefixes of the entropy
    // rate.
    std::vector<int32_t> prefixClasses;
    if (extended) {
      extended->reserve(static_cast<size_t>(c));
      prefixClasses.reserve(codes.size());
    }
    BeginProgress("counting patterns", c);
    for (int C = 1; C <= c; ++C) {
      ThrowIfCancelled();
      if (extended && C > 1) {
        prefixClasses.resize(static_cast<size_t>(M - C + 1));
        for (int j = 0; j <= M - C; ++j) prefixClasses[static_cast<size_t>(j)] = counter->ClassAt(j);
      }
      // Past the lengths whose lists are looked at, only the final row is
      // wanted: the patterns seen once need no records. Length 1 keeps them
      // all: every code's probability is taken from its record.
      const bool exact = C == 1 || C <= exactUpTo || extended || several;
      if (exact) {  // always so for the class counter (-x)
        if (counter) {
          CountPatterns(*counter, C, &list, exact);
          MarkRecurrences(*counter, &list);
          if (several) DropBridging(&list, *segments);
          SortList(&list);
        } else {
          groups->Count(C, &list, true);  // already ordered
          if (several) {
            // Back to first-occurrence order, which the ordering starts from.
            DropBridging(&list, *segments);
            std::sort(list.records.begin(), list.records.end(),
                      [](const PatternNode& a, const PatternNode& b) { return a.offset < b.offset; });
            SortList(&list);
          }
        }
        CalcInitStats(&list, codes, N, K, &probTable, C > 1 ? &logSums : nullptr, segments);
        finals.push_back(CalcFinalStats(list, N, several ? static_cast<int>(segments->Windows(C)) : -1));
      } else {
        // No list is wanted: the row comes from the records as the groups
        // hold them, and the list handed on holds none.
        const CompactList compact = groups->CountCompact(C);
        list = PatternList();
        list.length = C;
        list.omittedSingles = compact.omittedSingles;
        finals.push_back(CalcCompactStats(compact, codes, N, probTable, &logSums));
      }
      if (extended) extended->push_back(CalcExtendedStats(list, prefixClasses, finals.back(), K));
      if (several) {
        for (PatternNode& node : list.records) {
          node.offset = static_cast<int32_t>(segments->Unjoined(node.offset));
        }
      }
      if (done) done(list, finals.back());
      StepProgress();
    }
  } catch (const std::bad_alloc&) {
    ThrowFatal("malloc out memory in CountPatterns.", "");
  }
  return finals;
}

template <typename Code>
int FirstLengthSeenOnce(std::basic_string_view<Code> series, int longest,
                        const Segments* segments) {
  const bool several = segments != nullptr && segments->several();
  std::basic_string<Code> joined;
  const std::basic_string_view<Code> codes = CountedCodes(series, segments, &joined);
  try {
    BasicWindowGroups<Code> groups(codes, longest);
    for (int C = 1; C < longest; ++C) {
      ThrowIfCancelled();
      const CompactList compact = groups.CountCompact(C);
      // Patterns that bridge two segments do not count.
      bool recurs = false;
      for (const RecordKey key : compact.keys) {
        if (!several || !segments->Bridges(key.first(), C)) {
          recurs = true;
          break;
        }
      }
      if (!recurs) return C;
    }
  } catch (const std::bad_alloc&) {
    ThrowFatal("malloc out memory in CountPatterns.", "");
  }
  return longest;
}

template std::vector<FinalStatsRecord> AnalyseSeries<char>(std::string_view, int, int,
                                                           const LengthDone&,
                                                           std::vector<ExtendedStatsRecord>*, int,
                                                           const Segments*);
template std::vector<FinalStatsRecord> AnalyseSeries<char16_t>(std::u16string_view, int, int,
                                                               const LengthDone&,
                                                               std::vector<ExtendedStatsRecord>*,
                                                               int, const Segments*);
template int FirstLengthSeenOnce<char>(std::string_view, int, const Segments*);
template int FirstLengthSeenOnce<char16_t>(std::u16string_view, int, const Segments*);

}  // namespace mirvo
