// Groups the records of one length by count: by descending count and,
// within one count, by ascending key, with where each count's keys end,
// which is how the exchange order takes them.
#ifndef MIRVO_ANALYSIS_COUNT_GROUPS_H_
#define MIRVO_ANALYSIS_COUNT_GROUPS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/exchange_order.h"
#include "analysis/pattern_list.h"
#include "analysis/record_key.h"
#include "base/huge_pages.h"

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
  void Group(size_t windows, Each each, bool ascending = true);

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
  // The records of counts too large for the table, as (count, key).
  std::vector<std::pair<uint32_t, RecordKey>> frequent_;
  std::vector<uint32_t> countTable_;  // all zero between calls
  // For ordering the keys of one count: one bit per first window and one
  // per doubled mark, and one per word of the first in use; all zero
  // between calls.
  std::vector<uint64_t> firstBits_;
  std::vector<uint64_t> repeatBits_;
  std::vector<uint64_t> wordsInUse_;
};

template <typename Each>
void CountGroups::Group(size_t windows, Each each, bool ascending) {
  // How many records have each count, and those of large counts in order.
  // The table is kept from length to length, and only the counts up to
  // the largest in it are read and cleared: a short series has many
  // lengths with few records.
  if (countTable_.empty()) countTable_.assign(kTableCounts, 0);
  uint32_t* const start = countTable_.data();
  uint32_t top = 0;  // the largest count in the table
  frequent_.clear();
  each([&](RecordKey key, uint32_t count) {
    if (count < kTableCounts) {
      ++start[count];
      top = std::max(top, count);
    } else {
      frequent_.emplace_back(count, key);
    }
  });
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
    for (uint32_t count = 1; count <= top; ++count) records += start[count];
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
  uint32_t at = static_cast<uint32_t>(frequent_.size());
  const size_t tableLevels = levels_.size();
  for (uint32_t count = top; count > 0; --count) {
    const uint32_t here = start[count];
    start[count] = at;
    at += here;
    if (here > 0) levels_.push_back({static_cast<int32_t>(count), at});
  }
  byLevel_.resize(at);
  RecordKey* keys = byLevel_.data();
  each([&](RecordKey key, uint32_t count) {
    if (count < kTableCounts) keys[start[count]++] = key;
  });
  std::fill(start, start + top + 1, 0);
  if (!ascending) return;
  // Each count's keys in ascending order: a few sorted outright, more
  // through bitmaps of the first windows and of the doubled flags, with a
  // bit per word of the first that tells where the words in use are.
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
  }
}

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_COUNT_GROUPS_H_
