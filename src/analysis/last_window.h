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
    // Plain loops over local copies, without branches, which the compiler
    // turns into vector compares: they read the whole series.
    const Code* const c = codes_.data();
    ++length_;
    if (length_ == 1) {
      const Code last = c[M - 1];
      size_t count = 0;
      for (size_t j = 0; j < M; ++j) count += c[j] == last;
      return static_cast<int64_t>(count);
    }
    if (length_ == 2) {
      const Code a = c[M - 2], b = c[M - 1];
      size_t count = 0;
      for (size_t j = 0; j + 1 < M; ++j) count += (c[j] == a) & (c[j + 1] == b);
      starts_.resize(count);
      uint32_t* const to = starts_.data();
      for (size_t j = 0, k = 0; k < count; ++j) {
        if ((c[j] == a) & (c[j + 1] == b)) to[k++] = static_cast<uint32_t>(j);
      }
      return static_cast<int64_t>(count);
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
