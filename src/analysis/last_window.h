// How often the last window of each length of a series occurs: what the
// entropy rate of -x and the Markov fits need to leave that window out of
// the counts of a length.
#ifndef MIRVO_ANALYSIS_LAST_WINDOW_H_
#define MIRVO_ANALYSIS_LAST_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mirvo {

// For L = 1, 2, ... the starts j whose codes j .. j + L - 1 are the
// series' last L codes. The first length is only counted; from the second
// on each keeps the starts of the length before whose code before them is
// the one before the last L - 1 codes, so all lengths together hold no
// more than the second's matches (about N / K^2 for codes of K states seen
// alike), in room reserved once.
template <typename Code>
class LastWindowMatches {
 public:
  explicit LastWindowMatches(std::basic_string_view<Code> codes) : codes_(codes) {}
  // The count of the last window of the next length, 1 at the first call;
  // the length must not pass the series.
  int64_t Next() {
    const size_t M = codes_.size();
    ++length_;
    if (length_ == 1) {
      int64_t count = 0;
      for (size_t j = 0; j < M; ++j) count += codes_[j] == codes_[M - 1] ? 1 : 0;
      return count;
    }
    if (length_ == 2) {
      const auto matches = [&](size_t j) {
        return codes_[j] == codes_[M - 2] && codes_[j + 1] == codes_[M - 1];
      };
      size_t count = 0;
      for (size_t j = 0; j + 1 < M; ++j) count += matches(j) ? 1 : 0;
      starts_.reserve(count);
      for (size_t j = 0; j + 1 < M; ++j) {
        if (matches(j)) starts_.push_back(static_cast<uint32_t>(j));
      }
      return static_cast<int64_t>(starts_.size());
    }
    const Code before = codes_[M - length_];
    size_t kept = 0;
    for (const uint32_t j : starts_) {
      if (j > 0 && codes_[j - 1] == before) starts_[kept++] = j - 1;
    }
    starts_.resize(kept);
    return static_cast<int64_t>(starts_.size());
  }

 private:
  std::basic_string_view<Code> codes_;
  size_t length_ = 0;
  std::vector<uint32_t> starts_;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_LAST_WINDOW_H_
