#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "analysis/pattern_list.h"

namespace mirvo {
namespace {

// What the vector's contents are, below and above the size mapped for
// itself: explicit values are written, class types constructed, fresh
// mapped pages and pages given back read zero, and what is kept stays.
TEST(UninitHugeVectorTest, ContentsAcrossTheMappedSizeAndAfterRelease) {
  const size_t kMapped = kHugeFrom / sizeof(uint32_t) + 1000;
  for (const size_t n : {size_t{1000}, kMapped}) {
    {
      // A filled array freed, so a new one may land on its memory.
      UninitHugeVector<uint32_t> filled(n, 0xdeadbeef);
      EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [](uint32_t v) { return v == 0xdeadbeef; }))
          << n;
    }
    UninitHugeVector<uint32_t> zeros(n, 0);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint32_t v) { return v == 0; })) << n;
    zeros.assign(n / 2, 7);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint32_t v) { return v == 7; })) << n;
    UninitHugeVector<PatternNode> nodes(n / 64);
    EXPECT_TRUE(std::all_of(nodes.begin(), nodes.end(), [](const PatternNode& p) {
      return p.rep == '-' && p.count == 0 && p.offset == 0;
    })) << n;
  }
  // Mapped for itself: fresh pages read zero without being written.
  UninitHugeVector<uint32_t> fresh(kMapped);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint32_t v) { return v == 0; }));
  // Half given back: the kept half stays, the rest reads zero when grown
  // into again (the half ends on a page, as the array starts on one).
  std::fill(fresh.begin(), fresh.end(), 5u);
  const size_t half = kHugeFrom / sizeof(uint32_t) / 2;
  fresh.resize(half);
  ReleaseUnused(&fresh);
  fresh.resize(kMapped);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.begin() + half, [](uint32_t v) { return v == 5; }));
  EXPECT_TRUE(std::all_of(fresh.begin() + half, fresh.end(), [](uint32_t v) { return v == 0; }));
}

}  // namespace
}  // namespace mirvo
