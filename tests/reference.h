// The literal procedures of the pattern table, kept as slow references that
// the fast ones are checked against.
#ifndef MIRVO_TESTS_REFERENCE_H_
#define MIRVO_TESTS_REFERENCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo::testing {

struct RefPattern {
  std::string text;
  int count = 0;
  bool operator==(const RefPattern&) const = default;
};

// Walks `list` from its start comparing texts: true leaves `*cursor` on the
// match, false on the last record (or at 0 for an empty list).
bool PatternOnList(std::string_view text, const std::vector<RefPattern>& list, size_t* cursor);

// Every distinct pattern of length C with its count, in order of first
// occurrence, found by walking the list for each window.
std::vector<RefPattern> LiteralCount(std::string_view codes, int C);

// The exchange procedure: for each a, for each later b, exchange when
// a.count < b.count.
void LiteralSort(std::vector<RefPattern>* list);

// True if some window of `codes` equals `text`.
bool PatternInString(std::string_view text, std::string_view codes);

// A distinct pattern as a counter's record gives it.
struct RefRecord {
  int32_t offset = 0;  // first window
  int32_t count = 0;
  bool doubled = false;  // the pattern followed by itself occurs
  bool operator==(const RefRecord&) const = default;
};

// Every distinct pattern of length C in first-occurrence order, counted in
// a hash map of the windows' texts, each marked doubled when some window of
// it equals the window C codes on: a plain counter for long series, which
// the literal procedures are too slow for.
template <typename Code>
std::vector<RefRecord> MapCount(std::basic_string_view<Code> codes, int C);
inline std::vector<RefRecord> MapCount(std::string_view codes, int C) {
  return MapCount<char>(codes, C);
}

// How often -x's p rejects at 5% on i.i.d. codes drawn with `weights`
// (letters A, B, ... each with its weight over their sum): `series` series
// of `n` codes from `seed`, lengths 1 .. c; per length (from 0, C - 1) the
// rows that are not sparse and those of them with p < 0.05.
struct Rejections {
  std::vector<int> tested, rejected;
};
Rejections ChainTestRejections(const std::vector<double>& weights, int n, int series, int c,
                               uint64_t seed);

}  // namespace mirvo::testing

#endif  // MIRVO_TESTS_REFERENCE_H_
