#include "reference.h"

#include <unordered_map>
#include <utility>

namespace mirvo::testing {

bool PatternOnList(std::string_view text, const std::vector<RefPattern>& list, size_t* cursor) {
  *cursor = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    *cursor = i;
    if (list[i].text == text) return true;
  }
  return false;
}

std::vector<RefPattern> LiteralCount(std::string_view codes, int C) {
  std::vector<RefPattern> list;
  for (int j = 0; j + C <= static_cast<int>(codes.size()); ++j) {
    const std::string_view pattern = codes.substr(static_cast<size_t>(j), static_cast<size_t>(C));
    size_t cursor;
    if (PatternOnList(pattern, list, &cursor)) {
      ++list[cursor].count;
    } else {
      list.push_back(RefPattern{std::string(pattern), 1});
    }
  }
  return list;
}

void LiteralSort(std::vector<RefPattern>* list) {
  std::vector<RefPattern>& r = *list;
  for (size_t a = 0; a < r.size(); ++a) {
    for (size_t b = a + 1; b < r.size(); ++b) {
      if (r[a].count < r[b].count) std::swap(r[a], r[b]);
    }
  }
}

bool PatternInString(std::string_view text, std::string_view codes) {
  if (text.size() > codes.size()) return false;
  for (size_t i = 0; i + text.size() <= codes.size(); ++i) {
    if (codes.substr(i, text.size()) == text) return true;
  }
  return false;
}

template <typename Code>
std::vector<RefRecord> MapCount(std::basic_string_view<Code> codes, int C) {
  std::vector<RefRecord> records;
  std::unordered_map<std::basic_string_view<Code>, size_t> recordOf;
  const size_t n = codes.size(), c = static_cast<size_t>(C);
  for (size_t j = 0; j + c <= n; ++j) {
    const auto [it, added] = recordOf.try_emplace(codes.substr(j, c), records.size());
    if (added) records.push_back({static_cast<int32_t>(j), 0, false});
    RefRecord& r = records[it->second];
    ++r.count;
    if (j + 2 * c <= n && codes.compare(j, c, codes, j + c, c) == 0) r.doubled = true;
  }
  return records;
}

template std::vector<RefRecord> MapCount<char>(std::string_view, int);
template std::vector<RefRecord> MapCount<char16_t>(std::u16string_view, int);

}  // namespace mirvo::testing
