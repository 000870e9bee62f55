#include "analysis/exchange_order.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

namespace mirvo {

namespace {

// Scratch of lists longer than this is given back after use: it would stay
// beside the records the caller builds next.
constexpr size_t kKeptScratch = size_t{1} << 16;

// A level's high records are moved in runs when there are at least this
// many times as many as low ones, and its low records when there are this
// many times as many as high ones: then runs are long, and a search for
// each run's end costs less than the merge steps through it.
constexpr size_t kRunsFrom = 4;

// The first position p in [from, size) with a[p] >= x (a ascending), found
// by steps that double from `from` and a bisection within the last: a cost
// in the log of the distance, not of the size.
template <typename Key>
size_t GallopTo(const Key* a, size_t from, size_t size, Key x) {
  size_t probe = from, step = 1;
  while (probe < size && a[probe] < x) {
    from = probe + 1;
    probe = from + step;
    step *= 2;
  }
  return static_cast<size_t>(std::lower_bound(a + from, a + std::min(probe, size), x) - a);
}

}  // namespace

template <typename Key>
void ExchangeOrderOfLevels(std::span<const Key> byLevel,
                           std::span<const CompactList::Level> levels, Key* out, MergePaths* paths) {
  // The exchange procedure puts the counts in descending order; what it
  // decides is the order of equal counts. Two facts about it give that order
  // without running it. First, the records of count t or more end up in
  // the order the procedure gives to them alone: smaller counts never
  // change it. Second, among those, the order of the records of count t
  // depends only on which records are above t. On such a two-valued list of
  // M records, H of them high, the procedure at each position a < H takes
  // the (a + 1)-th high record into a and leaves what a held at that high
  // record's old place, where a later step meets it again; what is left at
  // positions H .. M - 1, all low records, stays. So each level's order
  // follows from one pass over the records of that count or more, and the
  // passes cost no more than the sum of the counts.
  // Scratch reused from call to call (one set per thread): the lists of a
  // run are many and long.
  thread_local UninitHugeVector<Key> above, merged;
  thread_local UninitHugeVector<Key> held;  // per position: the record there as the pass goes
  const size_t n = byLevel.size();
  above.clear();
  size_t first = 0;
  for (const CompactList::Level& level : levels) {
    const size_t last = level.end;
    const Key* low = byLevel.data() + first;
    const size_t lows = last - first;
    // The records above t and those of count t, both in list order, merged.
    const size_t H = above.size();
    const size_t M = H + lows;
    // The merged list is the next level's high records; the last level has
    // none. What ends at positions H .. M - 1 is final and goes straight to
    // the order; only what positions < H hold is kept.
    const bool lastLevel = last == n;
    Key* const finalAt = out + first;
    if (H == 0 || above[H - 1] < low[0]) {
      // Every high record comes first: none moves, and the low ones stay
      // as they are.
      if (finalAt != low) std::copy(low, low + lows, finalAt);
      if (!lastLevel) above.insert(above.end(), low, low + lows);
      if (paths) ++paths->inPlace;
      first = last;
      continue;
    }
    if (!lastLevel) merged.resize(M);
    held.resize(H);
    Key* const heldAt = held.data();
    auto put = [&](size_t k, Key record) {
      *(k < H ? heldAt + k : finalAt + (k - H)) = record;
    };
    // In place (out = byLevel) every write of a level's own records goes to
    // a position at most that of the low record last read: the k-th record
    // merged, k = i + j after i high and j low ones, ends at k - H <= j.
    // Position a < H receives the (a + 1)-th high record, and what a held
    // goes to that record's place. Done as the merge reaches that place:
    // by then no later step can write to a (later steps write further on).
    // When a holds that high record itself, the move leaves it there.
    if (H >= kRunsFrom * lows) {
      if (paths) ++paths->galloping;
      // Long runs of high records between the low ones: each run is found
      // by a galloping search and moved at once. After the j-th low record
      // the high one at i has its place at i + j, and what i held goes
      // there; before the first, the high records stay where they are.
      const Key* const high = above.data();
      size_t i = 0, k = 0;
      for (size_t j = 0; j <= lows; ++j) {
        size_t end = H;
        if (j < lows) {
          end = GallopTo(high, i, H, low[j]);
        }
        if (!lastLevel) std::copy(high + i, high + end, merged.data() + k);
        const size_t stop = k + (end - i);
        if (j == 0) {
          std::copy(high + i, high + end, heldAt + i);
        } else {
          size_t q = k;
          for (; q < std::min(stop, H); ++q) heldAt[q] = heldAt[q - j];
          for (; q < stop; ++q) finalAt[q - H] = heldAt[q - j];
        }
        k = stop;
        i = end;
        if (j < lows) {
          if (!lastLevel) merged[k] = low[j];
          put(k, low[j]);
          ++k;
        }
      }
      if (!lastLevel) above.swap(merged);
      first = last;
      continue;
    }
    if (lows >= kRunsFrom * H) {
      if (paths) ++paths->lowRuns;
      // Long runs of low records between the high ones, the other way
      // round: each run found by a galloping search and moved at once. A
      // low record merged at k goes to k (held below H, final from H on);
      // in place that is at or before where it is read (k - H <= j), so a
      // forward move is safe.
      const Key* const high = above.data();
      const auto moveLows = [&](size_t from, size_t end, size_t k) {
        if (!lastLevel) std::copy(low + from, low + end, merged.data() + k);
        size_t j = from;
        for (; j < end && k < H; ++j, ++k) heldAt[k] = low[j];
        if (j < end && finalAt + (k - H) != low + j) {
          std::memmove(finalAt + (k - H), low + j, (end - j) * sizeof(Key));
        }
      };
      size_t j = 0, k = 0;
      for (size_t i = 0; i < H; ++i) {
        const size_t end = GallopTo(low, j, lows, high[i]);
        moveLows(j, end, k);
        k += end - j;
        j = end;
        if (!lastLevel) merged[k] = high[i];
        put(k, i < k ? heldAt[i] : high[i]);
        ++k;
      }
      moveLows(j, lows, k);
      if (!lastLevel) above.swap(merged);
      first = last;
      continue;
    }
    // Without branches: which list gives the next record is a coin toss.
    if (paths) ++paths->branchless;
    size_t i = 0, j = 0, k = 0;
    while (i < H && j < lows) {
      const Key high = above[i];
      const Key next = low[j];
      const bool fromHigh = high < next;
      const Key movedHigh = i < k ? heldAt[i] : high;
      if (!lastLevel) merged[k] = fromHigh ? high : next;
      put(k, fromHigh ? movedHigh : next);
      i += fromHigh;
      j += !fromHigh;
      ++k;
    }
    for (; i < H; ++i, ++k) {
      if (!lastLevel) merged[k] = above[i];
      put(k, i < k ? heldAt[i] : above[i]);
    }
    for (; j < lows; ++j, ++k) {
      if (!lastLevel) merged[k] = low[j];
      put(k, low[j]);
    }
    if (!lastLevel) above.swap(merged);
    first = last;
  }
  if (n > kKeptScratch) {
    for (UninitHugeVector<Key>* v : {&above, &merged, &held}) {
      v->clear();
      v->shrink_to_fit();
    }
  }
}

template void ExchangeOrderOfLevels<uint32_t>(std::span<const uint32_t>,
                                              std::span<const CompactList::Level>, uint32_t*,
                                              MergePaths*);
template void ExchangeOrderOfLevels<RecordKey>(std::span<const RecordKey>,
                                               std::span<const CompactList::Level>, RecordKey*,
                                               MergePaths*);

void ExchangeOrder(std::span<const int32_t> counts, UninitHugeVector<uint32_t>* order) {
  // The list positions as keys, by descending count and in list order
  // within a count: a counting sort, as the counts add up to the windows.
  thread_local UninitHugeVector<uint32_t> byCount;
  thread_local std::vector<uint32_t> levelStart;
  thread_local std::vector<CompactList::Level> levels;
  const size_t n = counts.size();
  int32_t top = 0;
  for (const int32_t count : counts) top = std::max(top, count);
  byCount.resize(n);
  levels.clear();
  if (static_cast<size_t>(top) <= 4 * n + 1024) {
    levelStart.assign(static_cast<size_t>(top) + 2, 0);
    for (const int32_t count : counts) ++levelStart[static_cast<size_t>(top - count) + 1];
    for (size_t v = 1; v < levelStart.size(); ++v) levelStart[v] += levelStart[v - 1];
    // The counts in use end where the next begins.
    for (size_t v = 1; v < levelStart.size(); ++v) {
      if (levelStart[v] > levelStart[v - 1]) {
        levels.push_back({top - static_cast<int32_t>(v - 1), levelStart[v]});
      }
    }
    for (size_t i = 0; i < n; ++i) {
      byCount[levelStart[static_cast<size_t>(top - counts[i])]++] = static_cast<uint32_t>(i);
    }
  } else {
    for (size_t i = 0; i < n; ++i) byCount[i] = static_cast<uint32_t>(i);
    std::stable_sort(byCount.begin(), byCount.end(),
                     [&](uint32_t a, uint32_t b) { return counts[a] > counts[b]; });
    for (size_t i = 1; i <= n; ++i) {
      if (i == n || counts[byCount[i]] != counts[byCount[i - 1]]) {
        levels.push_back({counts[byCount[i - 1]], static_cast<uint32_t>(i)});
      }
    }
  }
  order->resize(n);
  ExchangeOrderOfLevels<uint32_t>(byCount, levels, order->data());
  if (n > kKeptScratch) {
    byCount.clear();
    byCount.shrink_to_fit();
    levelStart.clear();
    levelStart.shrink_to_fit();
  }
}

void SortList(PatternList* list) {
  auto& r = list->records;
  const size_t n = r.size();
  // Most long lists (every pattern seen once) are in order already, and then
  // the procedure exchanges nothing.
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = r[i - 1].count >= r[i].count;
  if (ordered) return;
  thread_local std::vector<int32_t> counts;
  thread_local UninitHugeVector<uint32_t> order;
  counts.resize(n);
  for (size_t i = 0; i < n; ++i) counts[i] = r[i].count;
  ExchangeOrder(counts, &order);
  // The permutation applied in place, cycle by cycle, so that no second
  // copy of the records is needed. A position done is marked in the
  // order's top bit, free as positions are below kMaxMarkedValue.
  constexpr uint32_t kDone = 1u << 31;
  for (size_t k = 0; k < n; ++k) {
    if ((order[k] & kDone) != 0) continue;
    const PatternNode saved = r[k];
    size_t to = k;
    for (;;) {
      const size_t from = order[to];
      order[to] |= kDone;
      if (from == k) {
        r[to] = saved;
        break;
      }
      r[to] = r[from];
      to = from;
    }
  }
}

}  // namespace mirvo
