#include "analysis/pattern_table.h"

#include <utility>

namespace mirvo {

PatternCounter::PatternCounter(std::string_view codes)
    : codes_(codes),
      classes_(codes.size()),
      stamp_(codes.size() * kCodeKeys + kCodeKeys, 0),
      next_(codes.size() * kCodeKeys + kCodeKeys, 0) {}

int CountPatterns(PatternCounter& counter, PatternList* list) {
  const std::string_view codes = counter.codes_;
  const int n = static_cast<int>(codes.size());
  const int length = ++counter.length_;
  list->length = length;
  list->pooledCount = 0;
  list->records.clear();
  if (length > n) return 0;
  const int windows = n - length + 1;
  const int32_t stamp = length;
  auto slot_of = [&](int j) -> size_t {
    const int code = static_cast<unsigned char>(codes[static_cast<size_t>(j + length - 1)]) - 'A';
    if (length == 1) return static_cast<size_t>(code);
    return static_cast<size_t>(counter.classes_[static_cast<size_t>(j)]) * kCodeKeys +
           static_cast<size_t>(code);
  };
  for (int j = 0; j < windows; ++j) {
    const size_t slot = slot_of(j);
    int32_t cls;
    if (counter.stamp_[slot] != stamp) {
      counter.stamp_[slot] = stamp;
      cls = static_cast<int32_t>(list->records.size());
      counter.next_[slot] = cls;
      PatternNode node;
      node.offset = j;
      node.count = 1;
      list->records.push_back(node);
    } else {
      cls = counter.next_[slot];
      ++list->records[static_cast<size_t>(cls)].count;
    }
    counter.classes_[static_cast<size_t>(j)] = cls;
  }
  return 0;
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
    PatternNode& node = list->records[static_cast<size_t>(cls)];
    if (node.rep != 'y') {
      node.rep = 'y';
      ++marked;
    }
  }
  return marked;
}

int SortList(PatternList* list) {
  std::vector<PatternNode>& r = list->records;
  const int n = static_cast<int>(r.size());
  if (n < 2) return 0;
  // firstMax[i]: the first position of the largest count in r[i .. n-1].
  // The pass for position a only exchanges along the strictly rising counts
  // from a up to firstMax[a]; nothing after it can beat the running value.
  std::vector<int> firstMax(static_cast<size_t>(n));
  auto refresh = [&](int i) {
    if (i == n - 1) {
      firstMax[static_cast<size_t>(i)] = i;
      return;
    }
    const int later = firstMax[static_cast<size_t>(i + 1)];
    firstMax[static_cast<size_t>(i)] = r[static_cast<size_t>(i)].count >= r[static_cast<size_t>(later)].count ? i : later;
  };
  for (int i = n - 1; i >= 0; --i) refresh(i);
  for (int a = 0; a < n - 1; ++a) {
    const int m = firstMax[static_cast<size_t>(a)];
    if (m == a) continue;
    PatternNode held = r[static_cast<size_t>(a)];
    for (int b = a + 1; b <= m; ++b) {
      if (held.count < r[static_cast<size_t>(b)].count) std::swap(held, r[static_cast<size_t>(b)]);
    }
    r[static_cast<size_t>(a)] = held;
    for (int i = m; i > a; --i) refresh(i);
  }
  return 0;
}

}  // namespace mirvo
