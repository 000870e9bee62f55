#include "analysis/pattern_table.h"

#include <algorithm>
#include <span>
#include <utility>

namespace mirvo {

PatternCounter::PatternCounter(std::string_view codes) : codes_(codes), classes_(codes.size()) {
  std::array<bool, 256> seen{};
  for (const char ch : codes) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (!seen[u]) {
      seen[u] = true;
      codeIndex_[u] = static_cast<uint8_t>(distinct_++);
    }
  }
  const size_t slots = (codes.size() + 1) * static_cast<size_t>(distinct_ > 0 ? distinct_ : 1);
  stamp_.assign(slots, 0);
  next_.assign(slots, 0);
}

void CountPatterns(PatternCounter& counter, PatternList* list, bool keepSingles) {
  const std::string_view codes = counter.codes_;
  const int n = static_cast<int>(codes.size());
  const int length = ++counter.length_;
  list->length = length;
  list->pooledCount = 0;
  list->records.clear();
  list->omittedSingles = 0;
  std::vector<int32_t>& counts = counter.recordOf_;
  std::vector<int32_t>& first = counter.firstWindow_;
  counts.clear();
  first.clear();
  if (length > n) return;
  const int windows = n - length + 1;
  const int32_t stamp = length;
  const size_t distinct = static_cast<size_t>(counter.distinct_);
  auto slot_of = [&](int j) -> size_t {
    const size_t code =
        counter.codeIndex_[static_cast<unsigned char>(codes[static_cast<size_t>(j + length - 1)])];
    if (length == 1) return code;
    return static_cast<size_t>(counter.classes_[static_cast<size_t>(j)]) * distinct + code;
  };
  for (int j = 0; j < windows; ++j) {
    const size_t slot = slot_of(j);
    int32_t cls;
    if (counter.stamp_[slot] != stamp) {
      counter.stamp_[slot] = stamp;
      cls = static_cast<int32_t>(counts.size());
      counter.next_[slot] = cls;
      counts.push_back(1);
      first.push_back(j);
    } else {
      cls = counter.next_[slot];
      ++counts[static_cast<size_t>(cls)];
    }
    counter.classes_[static_cast<size_t>(j)] = cls;
  }
  // The records in class order, which is first-occurrence order; the count
  // of each class gives way to the position of its record.
  list->records.reserve(counts.size());
  for (size_t cls = 0; cls < counts.size(); ++cls) {
    if (!keepSingles && counts[cls] == 1) {
      ++list->omittedSingles;
      counts[cls] = -1;
      continue;
    }
    PatternNode node;
    node.offset = first[cls];
    node.count = counts[cls];
    counts[cls] = static_cast<int32_t>(list->records.size());
    list->records.push_back(node);
  }
}

int MarkRecurrences(const PatternCounter& counter, PatternList* list) {
  const int n = static_cast<int>(counter.codes().size());
  const int length = counter.length();
  int marked = 0;
  // The doubled pattern occurs at i exactly when the windows at i and
  // i + C hold the same pattern.
  for (int i = 0; i + 2 * length <= n; ++i) {
    const int32_t cls = counter.ClassAt(i);
    if (cls != counter.ClassAt(i + length)) continue;
    // A class met twice has a count of two or more, so it has a record.
    PatternNode& node = list->records[static_cast<size_t>(counter.RecordOf(cls))];
    if (node.rep != 'y') {
      node.rep = 'y';
      ++marked;
    }
  }
  return marked;
}

namespace {
void SortRecords(std::span<PatternNode> r);
}  // namespace

void SortList(PatternList* list) { SortRecords(list->records); }

namespace {

void SortRecords(std::span<PatternNode> r) {
  const size_t n = r.size();
  // Most long lists (every pattern seen once) are in order already, and then
  // the procedure exchanges nothing.
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = r[i - 1].count >= r[i].count;
  if (ordered) return;

  // The exchange procedure puts the counts in descending order; what it
  // decides is the order of equal counts. Two facts about it give that order
  // without running it. First, the records of count t or more end up in
  // the order the procedure gives to them alone: smaller counts never
  // change it. Second, among those, the order of the records of count t
  // depends only on which records are above t. On such a two-valued list the
  // procedure, at each position a that holds a low record, takes the first
  // high record after a into a and leaves the low one at that high record's
  // old place, where a later step meets it again; a low record that finds no
  // high one left stays. So each level's order follows from one pass over
  // the records of that count or more, and the passes cost no more than
  // the sum of the counts.
  // Scratch reused from call to call (one set per thread): the lists of a
  // run are many and long.
  thread_local std::vector<uint32_t> byCount, above, merged;
  thread_local std::vector<uint32_t> levelStart;
  thread_local std::vector<char> isHigh;      // per position of `above`: count > t
  thread_local std::vector<int64_t> dropped;  // per position: a low record left there, or -1
  // The records by descending count, in list order within a count: a
  // counting sort, as the counts add up to the windows.
  int32_t top = 0;
  for (const PatternNode& node : r) top = std::max(top, node.count);
  byCount.resize(n);
  if (static_cast<size_t>(top) <= 4 * n + 1024) {
    levelStart.assign(static_cast<size_t>(top) + 2, 0);
    for (const PatternNode& node : r) ++levelStart[static_cast<size_t>(top - node.count) + 1];
    for (size_t v = 1; v < levelStart.size(); ++v) levelStart[v] += levelStart[v - 1];
    for (size_t i = 0; i < n; ++i) {
      byCount[levelStart[static_cast<size_t>(top - r[i].count)]++] = static_cast<uint32_t>(i);
    }
  } else {
    for (size_t i = 0; i < n; ++i) byCount[i] = static_cast<uint32_t>(i);
    std::stable_sort(byCount.begin(), byCount.end(),
                     [&](uint32_t a, uint32_t b) { return r[a].count > r[b].count; });
  }
  thread_local std::vector<PatternNode> sorted;
  sorted.clear();
  sorted.reserve(n);
  above.clear();
  for (size_t first = 0; first < n;) {
    const int32_t t = r[byCount[first]].count;
    size_t last = first;
    while (last < n && r[byCount[last]].count == t) ++last;
    merged.clear();
    isHigh.clear();
    size_t i = 0, j = first;
    while (i < above.size() || j < last) {
      if (j == last || (i < above.size() && above[i] < byCount[j])) {
        merged.push_back(above[i++]);
        isHigh.push_back(1);
      } else {
        merged.push_back(byCount[j++]);
        isHigh.push_back(0);
      }
    }
    above.swap(merged);
    dropped.assign(above.size(), -1);
    size_t nextHigh = 0;  // the first high position not yet taken
    auto advance = [&] {
      while (nextHigh < above.size() && !isHigh[nextHigh]) ++nextHigh;
    };
    advance();
    for (size_t a = 0; a < above.size(); ++a) {
      const bool highHere = isHigh[a] && dropped[a] < 0;
      if (highHere) {
        // Taken in place: it is the first high one not yet taken.
        ++nextHigh;
        advance();
        continue;
      }
      const uint32_t low = dropped[a] >= 0 ? static_cast<uint32_t>(dropped[a]) : above[a];
      if (nextHigh < above.size()) {
        dropped[nextHigh] = low;
        ++nextHigh;
        advance();
      } else {
        sorted.push_back(r[low]);
      }
    }
    first = last;
  }
  // Copied back rather than swapped, so that the list keeps its room.
  std::copy(sorted.begin(), sorted.end(), r.begin());
}

}  // namespace

}  // namespace mirvo
