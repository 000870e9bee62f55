#include "analysis/class_counter.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <cstdint>
#include <utility>

namespace mirvo {

template <typename Code>
BasicPatternCounter<Code>::BasicPatternCounter(std::basic_string_view<Code> codes)
    : codes_(codes), codeIndex_(CodeUnit<Code>::kValues), classes_(codes.size()) {
  distinct_ = IndexCodes<Code>(codes, codeIndex_.data());
  // Length 0: every window holds the empty pattern, one class with one row.
  std::fill(classes_.begin(), classes_.end(), 0);
  rowOf_.assign(1, 0);
}

template <typename Code>
void CountClasses(BasicPatternCounter<Code>& counter, int C) {
  const std::basic_string_view<Code> codes = counter.codes_;
  const int n = static_cast<int>(codes.size());
  // Each length refines the classes of the one before.
  if (C != counter.length_ + 1) throw std::logic_error("CountPatterns: lengths must be counted in turn");
  const int length = counter.length_ = C;
  std::vector<int32_t>& counts = counter.recordOf_;
  std::vector<int32_t>& first = counter.firstWindow_;
  std::vector<int32_t>& parents = counter.parentOf_;
  counts.clear();
  first.clear();
  parents.clear();
  if (length > n) return;
  const int windows = n - length + 1;
  const size_t distinct = static_cast<size_t>(counter.distinct_);
  std::vector<int32_t>& next = counter.next_;
  size_t rows = 0;
  for (const int32_t row : counter.rowOf_) rows += row >= 0 ? 1 : 0;
  constexpr bool kMapped = sizeof(Code) > 1;
  if constexpr (kMapped) {
    counter.nextMap_.clear();
  } else {
    next.assign(rows * distinct, -1);
  }
  // Room for every window at once: growing by doubling would overshoot.
  counts.reserve(static_cast<size_t>(windows));
  first.reserve(static_cast<size_t>(windows));
  parents.reserve(static_cast<size_t>(windows));
  for (int j = 0; j < windows; ++j) {
    const int32_t row = counter.rowOf_[static_cast<size_t>(counter.classes_[static_cast<size_t>(j)])];
    int32_t cls;
    if (row < 0) {
      // The one window of a pattern seen once: a new pattern, seen once.
      cls = static_cast<int32_t>(counts.size());
      counts.push_back(1);
      first.push_back(j);
      parents.push_back(counter.classes_[static_cast<size_t>(j)]);
    } else {
      const size_t code =
          counter.codeIndex_[CodeUnit<Code>::Value(codes[static_cast<size_t>(j + length - 1)])];
      const size_t key = static_cast<size_t>(row) * distinct + code;
      int32_t& slot = kMapped ? counter.nextMap_.try_emplace(key, -1).first->second : next[key];
      if (slot < 0) {
        slot = static_cast<int32_t>(counts.size());
        counts.push_back(1);
        first.push_back(j);
        parents.push_back(counter.classes_[static_cast<size_t>(j)]);
      } else {
        ++counts[static_cast<size_t>(slot)];
      }
      cls = slot;
    }
    counter.classes_[static_cast<size_t>(j)] = cls;
  }
  // Rows for the next length: the patterns seen more than once.
  counter.rowOf_.resize(counts.size());
  int32_t nextRow = 0;
  for (size_t cls = 0; cls < counts.size(); ++cls) {
    counter.rowOf_[cls] = counts[cls] > 1 ? nextRow++ : -1;
  }
}

template <typename Code>
void CountPatterns(BasicPatternCounter<Code>& counter, int C, PatternList* list, bool keepSingles) {
  list->length = C;
  list->pooledCount = 0;
  list->records.clear();
  list->omittedSingles = 0;
  CountClasses(counter, C);
  std::vector<int32_t>& counts = counter.recordOf_;
  std::vector<int32_t>& first = counter.firstWindow_;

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

template <typename Code>
int MarkRecurrences(const BasicPatternCounter<Code>& counter, PatternList* list) {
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

template class BasicPatternCounter<char>;
template class BasicPatternCounter<char16_t>;
template void CountClasses<char>(BasicPatternCounter<char>&, int);
template void CountClasses<char16_t>(BasicPatternCounter<char16_t>&, int);
template void CountPatterns<char>(BasicPatternCounter<char>&, int, PatternList*, bool);
template void CountPatterns<char16_t>(BasicPatternCounter<char16_t>&, int, PatternList*, bool);
template int MarkRecurrences<char>(const BasicPatternCounter<char>&, PatternList*);
template int MarkRecurrences<char16_t>(const BasicPatternCounter<char16_t>&, PatternList*);

}  // namespace mirvo
