// Pattern counts that add up: the counts of every length C = 1 .. c of a
// series' parts (the partitions of many series, the chunks of one long
// series), held so that two merge in one linear pass per length and the
// merged counts give the final rows the analysis of the whole gives.
#ifndef MIRVO_ANALYSIS_PATTERN_COUNTS_H_
#define MIRVO_ANALYSIS_PATTERN_COUNTS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/final_stats.h"
#include "analysis/segments.h"
#include "base/huge_pages.h"

namespace mirvo {

// Where a pattern first occurs: the part (the caller's order of the series
// and chunks, the order in which one pooled run would read them) and the
// offset of its first window in that part's codes.
struct FirstWindow {
  uint64_t part = 0;
  uint64_t offset = 0;
  friend bool operator==(const FirstWindow&, const FirstWindow&) = default;
  friend bool operator<(const FirstWindow& a, const FirstWindow& b) {
    return a.part != b.part ? a.part < b.part : a.offset < b.offset;
  }
};

class PatternCounts {
 public:
  // The patterns of one length C, ascending by key: pattern i is the
  // pattern parent[i] of length C - 1 (its first C - 1 states; 0 at C = 1)
  // followed by the state last[i]. Keys so ordered are the patterns' states
  // in lexicographic order, and the prefix of a counted window is counted,
  // so a merge of two lengths needs only the merge of the lengths before.
  struct Length {
    // Left uninitialised as they grow, so that threads that fill parts of
    // a long length take its pages side by side, rather than one thread
    // zeroing them all first.
    UninitHugeVector<uint32_t> parent;
    UninitHugeVector<uint32_t> last;
    UninitHugeVector<int64_t> count;
    UninitHugeVector<uint8_t> doubled;  // 1 where the pattern followed by itself occurs
    UninitHugeVector<FirstWindow> first;
    size_t size() const { return count.size(); }
    void Resize(size_t n) {
      parent.resize(n);
      last.resize(n);
      count.resize(n);
      doubled.resize(n);
      first.resize(n);
    }
  };

  PatternCounts() = default;
  // Nothing counted, of lengths 1 .. c.
  explicit PatternCounts(int c);

  int c() const { return c_; }
  // Every state number is below K.
  int K() const { return K_; }
  // lengths()[C - 1]; empty where no window of that length was counted.
  const std::vector<Length>& lengths() const { return lengths_; }
  size_t patterns() const;

  // The counts of one segment: `states` holds state numbers below K (each
  // code's value is its number), and the windows counted are those that
  // start below `own` (all with own < 0), each of its C codes read from
  // `states` however far past `own` it runs, and a pattern is marked
  // doubled where its doubled form starts below `own` (so the chunks of a
  // series, each owning its windows and running on by 2c - 1 codes, find
  // every doubled form once). First windows are (at.part, at.offset +
  // window start). A long segment is counted in chunks on up to `threads`
  // threads (0: one per core) and the chunks added.
  template <typename Code>
  static PatternCounts OfSegment(std::basic_string_view<Code> states, int K, int c,
                                 FirstWindow at, int64_t own = -1, int threads = 0);

  // a + b, b's state s being state bStates[s] of the sum and a's keeping
  // their numbers; K is the sum's (above every number either uses). Counts
  // add, doubled marks join, and first windows take the earlier. Throws
  // std::invalid_argument where c differs or a number does not fit. Long
  // lengths are merged in ranges of keys on up to `threads` threads.
  static PatternCounts Add(const PatternCounts& a, const PatternCounts& b,
                           std::span<const uint32_t> bStates, int K, int threads = 0);
  // The sum of counts whose states are numbered alike, added pairwise in
  // a tree (each pattern merged about log2(parts.size()) times).
  static PatternCounts AddAll(std::vector<PatternCounts> parts, int threads = 0);

  // A compact byte string (a few bytes a pattern: the keys, counts and
  // first windows as differences in variable-length integers) and back.
  // Deserialize checks every field and throws std::invalid_argument on
  // bytes that are not such a string.
  std::string Serialize() const;
  static PatternCounts Deserialize(std::string_view bytes);

  // The final rows of C = 1 .. c as far as `segments` have a window of that
  // length, as the analysis of the segments' codes computes them in double
  // (a series of several segments, more than 2700 codes or more than 52
  // states): bit for bit where that analysis sums in the same order, which
  // it does for the numbering of states and patterns by first window that
  // these counts keep. The states are numbered by their first windows. Throws
  // std::invalid_argument where the counts do not fit the segments (the
  // windows of a length do not add up to N*, a pattern holds a state never
  // counted alone, more codes than a series may hold).
  // The lengths are computed side by side on up to `threads` threads.
  std::vector<FinalStatsRecord> Final(const Segments& segments, int threads = 0) const;

 private:
  int c_ = 0;
  int K_ = 0;
  std::vector<Length> lengths_;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_PATTERN_COUNTS_H_
