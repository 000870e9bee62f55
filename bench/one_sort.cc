// The bench's reference for plain counting: a tight program that does one
// thing. It reads a series of A, C, G, T, packs each window of up to 12
// codes into 2 bits per code, sorts all windows once (two radix passes)
// and gets every length C = 1 .. 12 from one pass over sorted neighbours:
// per C the distinct patterns and the Shannon entropy of their counts.
//
// Usage: one_sort FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLongest = 12;
// A key: the window's codes in bits 27..4, then how many codes the window
// has (15: all 12) in bits 3..0, so that the windows of one prefix stay
// neighbours whatever their length.
constexpr int kPassBits = 14;

void RadixPass(const std::vector<uint32_t>& in, std::vector<uint32_t>* out, int shift) {
  std::vector<uint32_t> start((1u << kPassBits) + 1, 0);
  const uint32_t mask = (1u << kPassBits) - 1;
  for (const uint32_t k : in) ++start[((k >> shift) & mask) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (const uint32_t k : in) (*out)[start[(k >> shift) & mask]++] = k;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: one_sort FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> codes;
  std::vector<char> buffer(1 << 20);
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      switch (buffer[i]) {
        case 'A': codes.push_back(0); break;
        case 'C': codes.push_back(1); break;
        case 'G': codes.push_back(2); break;
        case 'T': codes.push_back(3); break;
        default: break;
      }
    }
  }
  std::fclose(f);
  const size_t n = codes.size();
  std::vector<uint32_t> keys(n), sorted(n);
  uint32_t window = 0;
  // The window at i is complete once i + 11 is read; the last 11 are short.
  for (size_t i = 0; i < n + kLongest - 1; ++i) {
    window = ((window << 2) | (i < n ? codes[i] : 0)) & ((1u << (2 * kLongest)) - 1);
    if (i + 1 >= kLongest) {
      const size_t start = i + 1 - kLongest;
      const uint32_t length = n - start >= kLongest ? 15 : static_cast<uint32_t>(n - start);
      keys[start] = (window << 4) | length;
    }
  }
  RadixPass(keys, &sorted, 0);
  RadixPass(sorted, &keys, kPassBits);

  // One pass: the run of equal C-prefixes of each C ends where neighbours
  // share fewer than C codes.
  double sum[kLongest + 1] = {};
  int64_t distinct[kLongest + 1] = {};
  int64_t run[kLongest + 1] = {};
  uint32_t before = 0;
  bool any = false;
  for (const uint32_t k : keys) {
    const int length = static_cast<int>(k & 15) == 15 ? kLongest : static_cast<int>(k & 15);
    const uint32_t diff = any ? ((k ^ before) >> 4) : ~0u;
    const int common = diff == 0 ? kLongest : (__builtin_clz(diff) - 8) / 2;
    for (int C = 1; C <= kLongest; ++C) {
      if (C > common && run[C] > 0) {
        sum[C] += static_cast<double>(run[C]) * std::log(static_cast<double>(run[C]));
        ++distinct[C];
        run[C] = 0;
      }
      if (C <= length) ++run[C];
    }
    before = k;
    any = true;
  }
  for (int C = 1; C <= kLongest; ++C) {
    if (run[C] > 0) {
      sum[C] += static_cast<double>(run[C]) * std::log(static_cast<double>(run[C]));
      ++distinct[C];
    }
    const double windows = static_cast<double>(n - C + 1);
    std::printf("%d %lld %.10f\n", C, static_cast<long long>(distinct[C]),
                std::log(windows) - sum[C] / windows);
  }
  return 0;
}
