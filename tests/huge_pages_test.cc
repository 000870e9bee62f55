#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <unistd.h>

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

// Resident memory of this process, in bytes.
size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Freed blocks are kept only while a keeper lives: a block as large or
// larger than what is asked for is handed out again, holding what it held;
// a request that none holds gives back every kept block before it maps new
// pages; and the last keeper gives back what is kept.
TEST(KeepFreedHugeBlocksTest, ReusesGivesBackAndNeverHoldsMore) {
  const size_t kBig = size_t{64} << 20;
  auto filled = [](size_t bytes, uint8_t value) {
    auto* p = static_cast<uint8_t*>(AllocateHuge(bytes));
    std::memset(p, value, bytes);
    return p;
  };
  {
    // Without a keeper a freed block goes back to the system.
    const size_t before = Resident();
    FreeHuge(filled(kBig, 1), kBig);
    EXPECT_LT(Resident(), before + kBig / 2);
  }
  const size_t before = Resident();
  {
    const KeepFreedHugeBlocks keep;
    uint8_t* first = filled(kBig, 7);
    FreeHuge(first, kBig);
    EXPECT_GE(Resident(), before + kBig / 2) << "kept, not given back";
    {
      const KeepFreedHugeBlocks nested;
      // A smaller request takes the kept block, cut to size, with what it held.
      uint8_t* again = static_cast<uint8_t*>(AllocateHuge(kBig / 2));
      EXPECT_EQ(again, first);
      EXPECT_EQ(again[0], 7);
      EXPECT_EQ(again[kBig / 2 - 1], 7);
      EXPECT_LT(Resident(), before + kBig * 3 / 4) << "the cut-off half given back";
      FreeHuge(again, kBig / 2);
    }
    EXPECT_GE(Resident(), before + kBig / 4) << "kept while the outer keeper lives";
    // A larger request: the kept half goes before new pages are mapped.
    uint8_t* larger = static_cast<uint8_t*>(AllocateHuge(kBig));
    EXPECT_LT(Resident(), before + kBig / 4);
    std::memset(larger, 3, kBig);
    FreeHuge(larger, kBig);
    EXPECT_GE(Resident(), before + kBig / 2);
    // Ordinary pages are always fresh, resident only once written: the kept
    // block goes back first.
    uint8_t* plain = static_cast<uint8_t*>(AllocatePlain(kBig / 2));
    EXPECT_LT(Resident(), before + kBig / 4) << "an ordinary block takes no kept one";
    EXPECT_EQ(plain[kBig / 4], 0);
    FreePlain(plain, kBig / 2);
  }
  EXPECT_LT(Resident(), before + kBig / 4) << "the last keeper gives back what is kept";
}

}  // namespace
}  // namespace mirvo
