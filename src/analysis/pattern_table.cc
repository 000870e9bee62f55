#include "analysis/pattern_table.h"

#include <algorithm>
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

void CountPatterns(PatternCounter& counter, PatternList* list) {
  const std::string_view codes = counter.codes_;
  const int n = static_cast<int>(codes.size());
  const int length = ++counter.length_;
  list->length = length;
  list->pooledCount = 0;
  list->records.clear();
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

namespace {

// Maximum of the counts over positions, to find the next position after a
// given one whose count beats a given value in logarithmic time.
class MaxTree {
 public:
  explicit MaxTree(const std::vector<PatternNode>& r) {
    while (size_ < r.size()) size_ *= 2;
    t_.assign(2 * size_, 0);
    for (size_t i = 0; i < r.size(); ++i) t_[size_ + i] = r[i].count;
    for (size_t i = size_ - 1; i > 0; --i) t_[i] = std::max(t_[2 * i], t_[2 * i + 1]);
  }
  void Set(size_t i, int32_t v) {
    i += size_;
    t_[i] = v;
    for (i /= 2; i > 0; i /= 2) t_[i] = std::max(t_[2 * i], t_[2 * i + 1]);
  }
  // The first position >= lo whose count is above v, or -1.
  int FirstAbove(size_t lo, int32_t v) const { return Find(1, 0, size_, lo, v); }

 private:
  int Find(size_t node, size_t nodeLo, size_t nodeHi, size_t lo, int32_t v) const {
    if (nodeHi <= lo || t_[node] <= v) return -1;
    if (node >= size_) return static_cast<int>(node - size_);
    const size_t mid = (nodeLo + nodeHi) / 2;
    const int left = Find(2 * node, nodeLo, mid, lo, v);
    return left >= 0 ? left : Find(2 * node + 1, mid, nodeHi, lo, v);
  }

  size_t size_ = 1;
  std::vector<int32_t> t_;
};

}  // namespace

void SortList(PatternList* list) {
  std::vector<PatternNode>& r = list->records;
  const size_t n = r.size();
  // Most long lists (every pattern seen once) are in order already, and then
  // the procedure exchanges nothing.
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = r[i - 1].count >= r[i].count;
  if (ordered) return;
  // The pass for position a carries a running record along the list and
  // exchanges it with every later record whose count beats it: a chain of
  // strictly rising counts, each link the first such record after the last.
  MaxTree tree(r);
  for (size_t a = 0; a + 1 < n; ++a) {
    PatternNode held = r[a];
    size_t pos = a;
    for (int b; (b = tree.FirstAbove(pos + 1, held.count)) >= 0; pos = static_cast<size_t>(b)) {
      std::swap(held, r[static_cast<size_t>(b)]);
      tree.Set(static_cast<size_t>(b), r[static_cast<size_t>(b)].count);
    }
    r[a] = held;
  }
}

}  // namespace mirvo
