// Groups the records of one length by count: by descending count and,
// within one count, by ascending key, with where each count's keys end,
// which is how the exchange order takes them.
#ifndef MIRVO_ANALYSIS_COUNT_GROUPS_H_
#define MIRVO_ANALYSIS_COUNT_GROUPS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/exchange_order.h"
#include "analysis/pattern_list.h"
#include "analysis/record_key.h"
#include "base/huge_pages.h"
#include "base/on_threads.h"

namespace mirvo {

// Records of counts below this are grouped by count through a table; those
// of larger counts, at most one per this many windows, are sorted.
inline constexpr uint32_t kTableCounts = 4096;
// The keys of one count are ordered through bitmaps from this many on;
// fewer are sorted outright. The bitmaps cost little more than their keys:
// a bit per word of them tells which words to read.
inline constexpr size_t kSortedLevel = 32;
// How many keys ahead a level's bits are fetched.
inline constexpr ptrdiff_t kBitsAhead = 16;
// A level of at least this many keys is ordered by every thread of a
// sliced grouping at once (its bits set atomically); smaller ones by one,
// as the threads would cost more than they save.
inline constexpr size_t kThreadedLevel = size_t{1} << 18;
// Lists of at least this many records are grouped in slices on threads.
inline constexpr size_t kGroupThreadsFrom = size_t{1} << 18;
// At most this many: the passes are bound by memory, not by cores.
inline constexpr unsigned kMaxGroupThreads = 8;

class CountGroups {
 public:
  // Takes `each`, called twice as each(emit), which calls emit(key, count)
  // once per record, the same records in the same order both times, with
  // count >= 1 and key.first() < `windows`, each first window once. After
  // it, byLevel() holds the keys by descending count and ascending within a
  // count and levels() the counts with their ends. Unsafe if two records
  // share a first window (the bitmaps would merge them). Without
  // `ascending` the keys of a count below kTableCounts stay in the order
  // emitted, for callers that read only the counts.
  template <typename Each>
  void Group(size_t windows, Each each, bool ascending = true) {
    GroupSlices(windows, 1, [&](int, auto emit) { each(emit); }, ascending);
  }
  // The same with the records given in `slices` consecutive slices, each
  // on a thread of its own when there are several: eachOf(t, emit) emits
  // the t-th slice's records, the same each time it is called (twice per
  // slice, perhaps from different threads, never two calls of one slice at
  // once). The result is Group's over the slices' records in order.
  template <typename EachOf>
  void GroupSlices(size_t windows, int slices, EachOf eachOf, bool ascending = true);
  // The same over records 0 .. records - 1, of which emitAt(r, emit) emits
  // the r-th, in even slices on threads for a list of kGroupThreadsFrom
  // records or more.
  template <typename EmitAt>
  void GroupRecords(size_t windows, size_t records, EmitAt emitAt, bool ascending = true) {
    const int slices = records < kGroupThreadsFrom ? 1 : CoresUpTo(kMaxGroupThreads);
    const size_t S = static_cast<size_t>(slices);
    GroupSlices(windows, slices, [&](int t, auto emit) {
      const size_t u = static_cast<size_t>(t);
      for (size_t r = records * u / S; r < records * (u + 1) / S; ++r) emitAt(r, emit);
    }, ascending);
  }

  std::span<const RecordKey> byLevel() const { return byLevel_; }
  // Puts the keys of each count in the exchange order (exchange_order.h)
  // over themselves; byLevel() then gives them so.
  void ExchangeOrderInPlace() {
    ExchangeOrderOfLevels<RecordKey>(byLevel_, levels_, byLevel_.data());
  }
  std::span<const CompactList::Level> levels() const { return levels_; }
  void Clear() {
    byLevel_.clear();
    levels_.clear();
  }

 private:
  UninitHugeVector<RecordKey> byLevel_;
  std::vector<CompactList::Level> levels_;
  // Orders the keys of one level through the bitmaps, on `threads`.
  void OrderLevel(RecordKey* begin, RecordKey* end, int threads);

  // Per slice: the records of counts too large for the table, as (count,
  // key), and how many records of each count below it (all zero between
  // calls), then where the slice's keys of that count go.
  struct Slice {
    std::vector<std::pair<uint32_t, RecordKey>> frequent;
    std::vector<uint32_t> countTable;
    uint32_t top = 0;  // the largest count in the table
  };
  std::vector<Slice> slices_;
  std::vector<std::pair<uint32_t, RecordKey>> frequent_;  // of every slice
  // For ordering the keys of one count: one bit per first window and one
  // per doubled mark, and one per word of the first in use; all zero
  // between calls.
  std::vector<uint64_t> firstBits_;
  std::vector<uint64_t> repeatBits_;
  std::vector<uint64_t> wordsInUse_;
};

template <typename EachOf>
void CountGroups::GroupSlices(size_t windows, int slices, EachOf eachOf, bool ascending) {
  // How many records have each count, and those of large counts in order.
  // The tables are kept from length to length, and only the counts up to
  // the largest in each are read and cleared: a short series has many
  // lengths with few records.
  const size_t S = static_cast<size_t>(std::max(slices, 1));
  if (slices_.size() < S) slices_.resize(S);
  const auto countSlice = [&](int t) {
    Slice& slice = slices_[static_cast<size_t>(t)];
    if (slice.countTable.empty()) slice.countTable.assign(kTableCounts, 0);
    uint32_t* const start = slice.countTable.data();
    uint32_t top = 0;
    slice.frequent.clear();
    eachOf(t, [&](RecordKey key, uint32_t count) {
      if (count < kTableCounts) {
        ++start[count];
        top = std::max(top, count);
      } else {
        slice.frequent.emplace_back(count, key);
      }
    });
    slice.top = top;
  };
  if (S == 1) {
    countSlice(0);
  } else {
    OnThreads(static_cast<int>(S), countSlice);
  }
  frequent_.clear();
  uint32_t top = 0;
  for (size_t t = 0; t < S; ++t) {
    frequent_.insert(frequent_.end(), slices_[t].frequent.begin(), slices_[t].frequent.end());
    top = std::max(top, slices_[t].top);
  }
  std::sort(frequent_.begin(), frequent_.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  levels_.clear();
  byLevel_.clear();
  {
    // A length with more records than the last finds room for a quarter
    // more (never more than there are windows): a long series' later
    // lengths each hold a few more records than the one before, and each
    // new room would be fresh pages, zeroed by the system, for all of them.
    size_t records = frequent_.size();
    for (size_t t = 0; t < S; ++t) {
      for (uint32_t count = 1; count <= slices_[t].top; ++count) records += slices_[t].countTable[count];
    }
    if (byLevel_.capacity() < records) {
      UninitHugeVector<RecordKey>().swap(byLevel_);
      byLevel_.reserve(std::max(records, std::min(windows, records + records / 4)));
    }
  }
  for (size_t i = 0; i < frequent_.size(); ++i) {
    byLevel_.push_back(frequent_[i].second);
    if (i + 1 == frequent_.size() || frequent_[i + 1].first != frequent_[i].first) {
      levels_.push_back({static_cast<int32_t>(frequent_[i].first), static_cast<uint32_t>(i + 1)});
    }
  }
  // Each count's keys slice after slice, so that the order emitted holds.
  uint32_t at = static_cast<uint32_t>(frequent_.size());
  const size_t tableLevels = levels_.size();
  for (uint32_t count = top; count > 0; --count) {
    const uint32_t from = at;
    for (size_t t = 0; t < S; ++t) {
      uint32_t* const start = slices_[t].countTable.data();
      if (count > slices_[t].top) continue;
      const uint32_t here = start[count];
      start[count] = at;
      at += here;
    }
    if (at > from) levels_.push_back({static_cast<int32_t>(count), at});
  }
  byLevel_.resize(at);
  RecordKey* keys = byLevel_.data();
  const auto placeSlice = [&](int t) {
    Slice& slice = slices_[static_cast<size_t>(t)];
    uint32_t* const start = slice.countTable.data();
    eachOf(t, [&](RecordKey key, uint32_t count) {
      if (count < kTableCounts) keys[start[count]++] = key;
    });
    std::fill(start, start + slice.top + 1, 0);
  };
  if (S == 1) {
    placeSlice(0);
  } else {
    OnThreads(static_cast<int>(S), placeSlice);
  }
  if (!ascending) return;
  // Each count's keys in ascending order: a few sorted outright, more
  // through bitmaps of the first windows and of the doubled flags.
  const size_t words = (windows + 63) / 64;
  for (size_t v = tableLevels; v < levels_.size(); ++v) {
    RecordKey* const begin = keys + (v == 0 ? 0 : levels_[v - 1].end);
    RecordKey* const end = keys + levels_[v].end;
    if (static_cast<size_t>(end - begin) < kSortedLevel) {
      std::sort(begin, end);
      continue;
    }
    if (firstBits_.size() < words) {
      firstBits_.assign(words, 0);
      repeatBits_.assign(words, 0);
      wordsInUse_.assign((words + 63) / 64, 0);
    }
    OrderLevel(begin, end, static_cast<size_t>(end - begin) >= kThreadedLevel ? slices : 1);
  }
}

inline void CountGroups::OrderLevel(RecordKey* begin, RecordKey* end, int threads) {
  if (threads <= 1) {
    // A bit per word of the first tells where the words in use are.
    size_t low = SIZE_MAX, high = 0;
    for (const RecordKey* k = begin; k != end; ++k) {
      // The bitmaps are long and written at random: fetched ahead.
      if (end - k > kBitsAhead) __builtin_prefetch(firstBits_.data() + (k[kBitsAhead].first() >> 6), 1);
      const size_t j = k->first();
      const uint64_t bit = uint64_t{1} << (j & 63);
      firstBits_[j >> 6] |= bit;
      if (k->doubled()) repeatBits_[j >> 6] |= bit;
      wordsInUse_[j >> 12] |= uint64_t{1} << ((j >> 6) & 63);
      low = std::min(low, j >> 12);
      high = std::max(high, j >> 12);
    }
    RecordKey* to = begin;
    for (size_t u = low; u <= high; ++u) {
      uint64_t inUse = wordsInUse_[u];
      wordsInUse_[u] = 0;
      while (inUse != 0) {
        const size_t w = (u << 6) | static_cast<size_t>(__builtin_ctzll(inUse));
        inUse &= inUse - 1;
        uint64_t bits = firstBits_[w];
        const uint64_t repeats = repeatBits_[w];
        firstBits_[w] = 0;
        if (repeats != 0) repeatBits_[w] = 0;
        const uint32_t base = static_cast<uint32_t>(w << 6);
        do {
          const int offset = __builtin_ctzll(bits);
          *to++ = RecordKey::Of(base + static_cast<uint32_t>(offset), (repeats >> offset) & 1);
          bits &= bits - 1;
        } while (bits != 0);
      }
    }
    return;
  }
  // On threads: each sets the bits of a slice of the keys, atomically, as
  // two threads' keys may share a word; then each takes a stretch of the
  // words, counts its keys, and writes them from where the stretches
  // before it end. A level this large fills most of its words, so every
  // word of its span is read and the words-in-use bits stay unset.
  const size_t n = static_cast<size_t>(end - begin);
  const size_t T = static_cast<size_t>(threads);
  std::vector<size_t> lowOf(T, SIZE_MAX), highOf(T, 0), keysOf(T + 1, 0);
  uint64_t* const first = firstBits_.data();
  uint64_t* const repeat = repeatBits_.data();
  OnThreads(threads, [&](int t) {
    const size_t u = static_cast<size_t>(t);
    const RecordKey* const from = begin + n * u / T;
    const RecordKey* const to = begin + n * (u + 1) / T;
    size_t low = SIZE_MAX, high = 0;
    for (const RecordKey* k = from; k != to; ++k) {
      if (to - k > kBitsAhead) __builtin_prefetch(first + (k[kBitsAhead].first() >> 6), 1);
      const size_t j = k->first();
      const uint64_t bit = uint64_t{1} << (j & 63);
      std::atomic_ref<uint64_t>(first[j >> 6]).fetch_or(bit, std::memory_order_relaxed);
      if (k->doubled()) std::atomic_ref<uint64_t>(repeat[j >> 6]).fetch_or(bit, std::memory_order_relaxed);
      low = std::min(low, j >> 6);
      high = std::max(high, j >> 6);
    }
    lowOf[u] = low;
    highOf[u] = high;
  });
  const size_t low = *std::min_element(lowOf.begin(), lowOf.end());
  const size_t span = *std::max_element(highOf.begin(), highOf.end()) + 1 - low;
  const auto wordsOf = [&](size_t u) { return std::pair(low + span * u / T, low + span * (u + 1) / T); };
  OnThreads(threads, [&](int t) {
    const auto [from, to] = wordsOf(static_cast<size_t>(t));
    size_t count = 0;
    for (size_t w = from; w < to; ++w) count += static_cast<size_t>(__builtin_popcountll(first[w]));
    keysOf[static_cast<size_t>(t) + 1] = count;
  });
  for (size_t u = 0; u < T; ++u) keysOf[u + 1] += keysOf[u];
  OnThreads(threads, [&](int t) {
    const auto [from, to] = wordsOf(static_cast<size_t>(t));
    RecordKey* out = begin + keysOf[static_cast<size_t>(t)];
    for (size_t w = from; w < to; ++w) {
      uint64_t bits = first[w];
      if (bits == 0) continue;
      const uint64_t repeats = repeat[w];
      first[w] = 0;
      repeat[w] = 0;
      const uint32_t base = static_cast<uint32_t>(w << 6);
      do {
        const int offset = __builtin_ctzll(bits);
        *out++ = RecordKey::Of(base + static_cast<uint32_t>(offset), (repeats >> offset) & 1);
        bits &= bits - 1;
      } while (bits != 0);
    }
  });
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COUNT_GROUPS_H_
