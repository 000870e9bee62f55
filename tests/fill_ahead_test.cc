/*
 * Drives FillAhead with fills that write a piece's number into a buffer and a consumer that logs
 * what reaches it. One test checks order, contents and consuming thread over several piece and
 * thread counts; the other makes one fill throw and checks where the log stops. The log is a plain
 * vector without a lock, so both tests depend on pieces being consumed one at a time.
 */
#include "base/fill_ahead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirvo {
namespace {

TEST(FillAheadTest, EveryPieceOnceInOrderWithItsOwnFill) {
  struct Case {
    size_t pieces;
    int threads;
  };
  // Includes no pieces at all, a single thread, and more threads than pieces (3 on 8).
  const Case cases[] = {{0, 4}, {1, 4}, {2, 1}, {5, 2}, {3, 8}, {1000, 3}, {1000, 4}};
  for (const Case& k : cases) {
    const std::string at =
        std::to_string(k.pieces) + " pieces on " + std::to_string(k.threads) + " threads";
    const std::thread::id self = std::this_thread::get_id();
    std::vector<size_t> order;
    bool wrong = false;
    bool consumedElsewhere = false;
    FillAhead<std::vector<size_t>>(
        k.pieces, k.threads,
        [](size_t piece, std::vector<size_t>* buffer) {
          // A reused buffer holds an earlier piece's values: all replaced.
          buffer->assign(piece % 7 + 1, piece);
        },
        [&](size_t piece, const std::vector<size_t>& buffer) {
          order.push_back(piece);
          consumedElsewhere |= std::this_thread::get_id() != self;
          // Piece 6 fills seven elements and piece 7 only one, so leftovers from a longer fill
          // show as a wrong size.
          wrong |= buffer.size() != piece % 7 + 1;
          for (const size_t v : buffer) wrong |= v != piece;
        });
    ASSERT_EQ(order.size(), k.pieces) << at;
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i) << at;
    EXPECT_FALSE(wrong) << at << ": a piece was consumed with another's fill";
    EXPECT_FALSE(consumedElsewhere) << at;
  }
}

// A fill that throws, on a worker or on this thread: the exception comes
// out here, after the pieces before it and none after, and nothing hangs.
TEST(FillAheadTest, WhatAFillThrowsComesOutAfterThePiecesBefore) {
  for (const int threads : {1, 2, 3, 8}) {
    std::vector<size_t> order;
    bool thrown = false;
    try {
      FillAhead<std::vector<size_t>>(
          100, threads,
          [](size_t piece, std::vector<size_t>* buffer) {
            if (piece == 37) throw std::runtime_error("piece 37");
            buffer->assign(1, piece);
          },
          [&](size_t piece, const std::vector<size_t>&) { order.push_back(piece); });
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "piece 37";
    }
    EXPECT_TRUE(thrown) << threads << " threads";
    // Pieces 0 to 36 precede the throwing one, hence 37 entries on any number of threads.
    ASSERT_EQ(order.size(), 37u) << threads << " threads";
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i) << threads << " threads";
  }
}

}  // namespace
}  // namespace mirvo
