#include "analysis/lempel_ziv.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "analysis/code_unit.h"

namespace mirvo {

namespace {

// The suffix array of s: suffixes ordered by the ranks of their first 2^j
// codes, j = 0, 1, ..., each round a stable counting sort by the rank
// 2^j on and then by the own rank, until every rank is distinct.
template <typename Code>
std::vector<uint32_t> SuffixArray(std::basic_string_view<Code> s) {
  const size_t n = s.size();
  std::vector<uint32_t> sa(n), rank(n), next(n), tmp(n);
  // Ranks of the single codes, dense in code order.
  std::vector<uint32_t> dense(CodeUnit<Code>::kValues, 0);
  for (const Code ch : s) dense[CodeUnit<Code>::Value(ch)] = 1;
  uint32_t classes = 0;
  for (uint32_t& d : dense) {
    const uint32_t seen = d;
    d = classes;
    classes += seen;
  }
  for (size_t i = 0; i < n; ++i) rank[i] = dense[CodeUnit<Code>::Value(s[i])];
  std::vector<uint32_t> count;
  // Rank 0 is kept for "past the end", so that a shorter suffix sorts
  // first; the ranks proper are 1 .. classes.
  for (size_t i = 0; i < n; ++i) ++rank[i];
  for (size_t h = 1;; h *= 2) {
    const size_t buckets = static_cast<size_t>(classes) + 1;
    // By the second key, rank[i + h] (0 past the end).
    count.assign(buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) ++count[i + h < n ? rank[i + h] : 0];
    for (size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
    for (size_t i = n; i-- > 0;) tmp[--count[i + h < n ? rank[i + h] : 0]] = static_cast<uint32_t>(i);
    // Then stably by the first, rank[i].
    count.assign(buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) ++count[rank[i]];
    for (size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
    for (size_t k = n; k-- > 0;) sa[--count[rank[tmp[k]]]] = tmp[k];
    // New ranks: equal pairs share one.
    uint32_t r = 1;
    next[sa[0]] = r;
    for (size_t k = 1; k < n; ++k) {
      const uint32_t a = sa[k - 1], b = sa[k];
      const uint32_t a2 = a + h < n ? rank[a + h] : 0, b2 = b + h < n ? rank[b + h] : 0;
      if (rank[a] != rank[b] || a2 != b2) ++r;
      next[b] = r;
    }
    rank.swap(next);
    classes = r;
    if (classes == n || h >= n) break;
  }
  return sa;
}

template <typename Code>
size_t CommonPrefix(std::basic_string_view<Code> s, size_t a, size_t b) {
  size_t k = 0;
  while (b + k < s.size() && s[a + k] == s[b + k]) ++k;
  return k;
}

}  // namespace

template <typename Code>
int64_t LempelZivPhrases(std::basic_string_view<Code> s) {
  const size_t n = s.size();
  if (n == 0) return 0;
  const std::vector<uint32_t> sa = SuffixArray(s);
  // For each suffix, the nearest suffixes before and after it in suffix
  // order that start earlier in the text (none: n), by one stack pass each
  // way over the suffix array.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> before(n, kNone), after(n, kNone);
  std::vector<uint32_t> stack;
  for (size_t k = 0; k < n; ++k) {
    while (!stack.empty() && stack.back() > sa[k]) {
      after[stack.back()] = sa[k];
      stack.pop_back();
    }
    before[sa[k]] = stack.empty() ? kNone : stack.back();
    stack.push_back(sa[k]);
  }
  int64_t phrases = 0;
  size_t l = 0;
  while (l < n) {
    ++phrases;
    size_t longest = 0;
    for (const uint32_t i : {before[l], after[l]}) {
      if (i != kNone) longest = std::max(longest, CommonPrefix(s, i, l));
    }
    // A copy that reaches the end ends the parsing.
    if (l + longest >= n) break;
    l += longest + 1;
  }
  return phrases;
}

template <typename Code>
int64_t LempelZivPhrasesByScan(std::basic_string_view<Code> s) {
  const size_t n = s.size();
  if (n == 0) return 0;
  int64_t c = 1;
  size_t l = 1, i = 0, k = 1, kmax = 1;
  while (l < n) {
    if (s[i + k - 1] == s[l + k - 1]) {
      ++k;
      if (l + k > n) {
        ++c;
        break;
      }
    } else {
      if (k > kmax) kmax = k;
      ++i;
      if (i == l) {
        ++c;
        l += kmax;
        i = 0;
        k = 1;
        kmax = 1;
      } else {
        k = 1;
      }
    }
  }
  return c;
}

template int64_t LempelZivPhrases<char>(std::string_view);
template int64_t LempelZivPhrases<char16_t>(std::u16string_view);
template int64_t LempelZivPhrasesByScan<char>(std::string_view);
template int64_t LempelZivPhrasesByScan<char16_t>(std::u16string_view);

}  // namespace mirvo
