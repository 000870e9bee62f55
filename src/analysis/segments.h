// The segments of a series that no window may bridge (the records of a
// genome between runs of unknown bases, the nights of a sleep study pooled
// into one analysis): how many windows each length has, and the codes
// joined so that the counters see a bridging window as a pattern of its own.
#ifndef MIRVO_ANALYSIS_SEGMENTS_H_
#define MIRVO_ANALYSIS_SEGMENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// The code that joins two segments: no letter and no state's number (the
// states are numbered below 65535), so a window holding it is a pattern no
// segment has.
template <typename Code>
inline constexpr Code kSegmentJoint = Code{};
template <>
inline constexpr char kSegmentJoint<char> = '\0';
template <>
inline constexpr char16_t kSegmentJoint<char16_t> = u'\xFFFF';

class Segments {
 public:
  // One segment: the whole series.
  Segments() = default;
  // The segments' lengths in series order; empty ones are dropped.
  explicit Segments(const std::vector<int64_t>& lengths);

  // Whether there are at least two segments: otherwise every window is one
  // of the whole series and nothing here applies.
  bool several() const { return lengths_.size() > 1; }
  size_t size() const { return lengths_.size(); }
  const std::vector<int64_t>& lengths() const { return lengths_; }
  int64_t codes() const { return codes_; }

  // N* of length C: the sum over segments of n_i - C + 1 where positive.
  int64_t Windows(int C) const;
  // The codes (the segments one after the other) with a joint between
  // each two.
  template <typename Code>
  std::basic_string<Code> Join(std::basic_string_view<Code> codes) const {
    std::basic_string<Code> joined;
    joined.reserve(codes.size() + (lengths_.empty() ? 0 : lengths_.size() - 1));
    size_t at = 0;
    for (size_t i = 0; i < lengths_.size(); ++i) {
      if (i > 0) joined.push_back(kSegmentJoint<Code>);
      joined.append(codes.substr(at, static_cast<size_t>(lengths_[i])));
      at += static_cast<size_t>(lengths_[i]);
    }
    return joined;
  }
  // Whether the window of C codes at `offset` of the joined codes holds a
  // joint.
  bool Bridges(int64_t offset, int C) const;
  // The offset in the segments one after the other (no joints) of a window
  // at `offset` of the joined codes that bridges nothing.
  int64_t Unjoined(int64_t offset) const;

 private:
  std::vector<int64_t> lengths_;
  int64_t codes_ = 0;
  // Ascending positions of the joints in the joined codes.
  std::vector<int64_t> joints_;
};

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_SEGMENTS_H_
