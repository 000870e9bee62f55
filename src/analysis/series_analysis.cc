#include "analysis/series_analysis.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "analysis/pattern_stats.h"
#include "analysis/class_counter.h"
#include "analysis/code_unit.h"
#include "analysis/exchange_order.h"
#include "analysis/extended_stats.h"
#include "analysis/last_window.h"
#include "analysis/window_groups.h"
#include "base/cancel.h"
#include "base/huge_pages.h"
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

// The patterns of the length just counted (the list as CountPatterns left
// it) that hold the last window of a segment, which no longer window
// extends, with how many such windows each holds.
template <typename Code>
std::vector<UnextendedPattern> SegmentEnds(const BasicPatternCounter<Code>& counter,
                                           const PatternList& list, const Segments& segments) {
  const int64_t L = counter.length();
  std::map<int32_t, int64_t> byClass;
  int64_t start = 0;
  for (const int64_t n : segments.lengths()) {
    if (n >= L) ++byClass[counter.ClassAt(static_cast<int>(start + n - L))];
    start += n + 1;  // and the joint
  }
  std::vector<UnextendedPattern> ends;
  for (const auto& [cls, windows] : byClass) {
    ends.push_back({list.records[static_cast<size_t>(counter.RecordOf(cls))].count, windows});
  }
  return ends;
}

// How many windows of each length end in each code, for the chain test of
// -x: at length 1 every code, and at each longer one the code at place
// C - 2 of each segment no longer ends a window.
template <typename Code>
class LastCodes {
 public:
  LastCodes(std::basic_string_view<Code> series, const Segments* segments)
      : series_(series), byValue_(CodeUnit<Code>::kValues, 0) {
    for (const Code code : series) {
      if (byValue_[CodeUnit<Code>::Value(code)]++ == 0) values_.push_back(CodeUnit<Code>::Value(code));
    }
    if (segments != nullptr) {
      lengths_ = segments->lengths();
    } else {
      lengths_ = {static_cast<int64_t>(series.size())};
    }
  }
  // The counts of length C, one a code of the series; lengths in turn from 2.
  std::vector<int64_t> Next(int C) {
    int64_t start = 0;
    for (const int64_t length : lengths_) {
      if (C - 2 < length) --byValue_[CodeUnit<Code>::Value(series_[static_cast<size_t>(start + C - 2)])];
      start += length;
    }
    std::vector<int64_t> counts;
    counts.reserve(values_.size());
    for (const size_t v : values_) counts.push_back(byValue_[v]);
    return counts;
  }

 private:
  std::basic_string_view<Code> series_;
  std::vector<int64_t> byValue_;
  std::vector<size_t> values_;
  std::vector<int64_t> lengths_;
};

// From this many codes on, -x computes each length's extended row beside
// the counting of the next: shorter series, often analysed many at once,
// keep to their one thread.
constexpr int kExtendedRowsBesideFrom = 1 << 18;

}  // namespace

template <typename Code>
std::vector<FinalStatsRecord> AnalyseSeries(std::basic_string_view<Code> series, int K, int c,
                                            const LengthDone& done,
                                            std::vector<ExtendedStatsRecord>* extended,
                                            int exactUpTo, const Segments* segments,
                                            const LengthCounted* counted) {
  const int N = static_cast<int>(series.size());
  // Several segments are counted in their joined codes, in which a window
  // that bridges two holds a joint: such patterns are dropped from every
  // list before it is ordered and measured.
  const bool several = segments != nullptr && segments->several();
  std::basic_string<Code> joined;
  const std::basic_string_view<Code> codes = CountedCodes(series, segments, &joined);
  std::vector<FinalStatsRecord> finals;
  // Each length frees arrays of the series' size and asks for them again.
  const KeepFreedHugeBlocks keepBlocks;
  try {
    finals.reserve(static_cast<size_t>(c));
    PatternList list;
    ProbTable probTable{};
    // Filled once a length needs it, after length 1 has set the table.
    std::vector<long double> logSums;
    // Several segments under -x take the class counter, whose classes give
    // the counts of the segments' last windows; otherwise the window groups
    // count.
    std::optional<BasicPatternCounter<Code>> counter;
    std::optional<BasicWindowGroups<Code>> groups;
    if (extended && several) {
      counter.emplace(codes);
    } else {
      groups.emplace(codes, c);
    }
    // Under -x: the counts of every length so far (each row reads its own
    // and the one before), and the patterns of the length before whose
    // windows do not all extend.
    std::deque<LengthCounts> countsSoFar;
    std::vector<UnextendedPattern> ends;
    // The extended rows, taken in order at the end: a long series' each on
    // a thread of its own while the next length is counted (their integrals
    // take a few milliseconds a length). Declared after the counts they
    // read, so that they end first.
    const bool rowsBeside = extended && N >= kExtendedRowsBesideFrom;
    std::vector<std::future<ExtendedStatsRecord>> rowsComing;
    std::optional<LastWindowMatches<Code>> lastWindow;
    std::optional<LastCodes<Code>> lastCodes;
    if (extended) {
      extended->reserve(static_cast<size_t>(c));
      if (!several) lastWindow.emplace(codes);
      lastCodes.emplace(series, several ? segments : nullptr);
    }
    BeginProgress("counting patterns", c);
    for (int C = 1; C <= c; ++C) {
      ThrowIfCancelled();
      if (lastWindow && C > 1) ends = {{lastWindow->Next(), 1}};
      std::vector<UnextendedPattern> endsOfThis;
      std::optional<LengthCounts> counts;
      // Past the lengths whose lists are looked at, only the final row is
      // wanted: the patterns seen once need no records. Length 1 keeps them
      // all: every code's probability is taken from its record.
      const bool exact = C == 1 || C <= exactUpTo || several;
      if (exact) {
        if (counter) {
          CountPatterns(*counter, C, &list, exact);
          endsOfThis = SegmentEnds(*counter, list, *segments);
          MarkRecurrences(*counter, &list);
          if (several) DropBridging(&list, *segments);
          SortList(&list);
        } else {
          groups->Count(C, &list, true);  // already ordered
          if (counted && !several) (*counted)(&list, nullptr);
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
        if (extended) counts = LengthCountsOf(list);
      } else {
        // No list is wanted: the row comes from the records as the groups
        // hold them, and the list handed on holds none.
        const CompactList compact = groups->CountCompact(C);
        if (counted) (*counted)(nullptr, &compact);
        list = PatternList();
        list.length = C;
        list.omittedSingles = compact.omittedSingles;
        double ownExpected = 0;
        finals.push_back(CalcCompactStats(compact, codes, N, probTable, &logSums, nullptr,
                                          extended ? &ownExpected : nullptr));
        if (extended) counts = LengthCountsOf(compact, ownExpected);
      }
      if (extended) {
        countsSoFar.push_back(std::move(*counts));
        const LengthCounts* here = &countsSoFar.back();
        const LengthCounts* before = countsSoFar.size() > 1 ? &countsSoFar[countsSoFar.size() - 2] : nullptr;
        std::vector<int64_t> last = C > 1 ? lastCodes->Next(C) : std::vector<int64_t>{};
        const auto row = [here, before, ends, final = finals.back(), K, last = std::move(last)] {
          return CalcExtendedStats(*here, before, ends, final, K, last);
        };
        // Otherwise, or where no thread is to be had, computed when taken.
        try {
          rowsComing.push_back(std::async(rowsBeside ? std::launch::async : std::launch::deferred, row));
        } catch (const std::system_error&) {
          rowsComing.push_back(std::async(std::launch::deferred, row));
        }
        if (counter) ends = std::move(endsOfThis);
      }
      if (several) {
        for (PatternNode& node : list.records) {
          node.offset = static_cast<int32_t>(segments->Unjoined(node.offset));
        }
      }
      if (done) done(list, finals.back());
      StepProgress();
    }
    for (std::future<ExtendedStatsRecord>& coming : rowsComing) extended->push_back(coming.get());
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
                                                           const Segments*, const LengthCounted*);
template std::vector<FinalStatsRecord> AnalyseSeries<char16_t>(std::u16string_view, int, int,
                                                               const LengthDone&,
                                                               std::vector<ExtendedStatsRecord>*,
                                                               int, const Segments*,
                                                               const LengthCounted*);
template int FirstLengthSeenOnce<char>(std::string_view, int, const Segments*);
template int FirstLengthSeenOnce<char16_t>(std::u16string_view, int, const Segments*);

}  // namespace mirvo
