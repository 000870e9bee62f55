// One micro-benchmark per counting kernel, so that a change to one kernel
// is measured on its own: build with -DMIRVO_KERNEL_BENCH=ON and run
// build/mirvo_kernels_bench. Inputs are 10^6 codes (i.i.d. over 4 letters
// unless named), drawn once per benchmark from a fixed seed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/count_groups.h"
#include "analysis/doubled_keys.h"
#include "analysis/exchange_order.h"
#include "analysis/lempel_ziv.h"
#include "analysis/packed_codes.h"
#include "analysis/radix_sort.h"
#include "base/random.h"
#include "analysis/window_groups.h"

namespace mirvo {
namespace {

constexpr size_t kCodes = 1'000'000;

std::string Iid(size_t n, int k, uint64_t seed) {
  SplitMix64 rng(seed);
  std::string codes(n, 'A');
  for (char& ch : codes) ch = static_cast<char>('A' + rng.Below(static_cast<uint64_t>(k)));
  return codes;
}

// (key, window) entries of 24 key bits, windows ascending, as a bucket of
// the window sort holds them.
void BM_SortEntries(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SplitMix64 rng(1);
  std::vector<uint64_t> input(n), a(n), tmp(n);
  for (size_t i = 0; i < n; ++i) input[i] = (rng.Below(uint64_t{1} << 24) << 32) | i;
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), a.begin());
    SortEntries(a.data(), tmp.data(), n, 24);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SortEntries)->Arg(1 << 10)->Arg(kCachedEntries)->Arg(1 << 20);

// The doubled patterns of length C over 4 codes.
void BM_FindDoubledKeys(benchmark::State& state) {
  const std::string codes = Iid(kCodes, 4, 2);
  PackedCodes packed(codes);
  packed.Pack();
  KeySet found;
  const int C = static_cast<int>(state.range(0));
  for (auto _ : state) {
    FindDoubledKeys(packed, C, &found);
    benchmark::DoNotOptimize(found.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCodes));
}
BENCHMARK(BM_FindDoubledKeys)->Arg(4)->Arg(12);

// Records of a length around 10: most counts small, distinct windows.
void BM_CountGroups(benchmark::State& state) {
  const size_t records = static_cast<size_t>(state.range(0));
  SplitMix64 rng(3);
  std::vector<RecordKey> keys(records);
  std::vector<uint32_t> counts(records);
  for (size_t r = 0; r < records; ++r) {
    keys[r] = RecordKey::Of(static_cast<uint32_t>(r * 3), rng.Below(8) == 0);
    counts[r] = 1 + static_cast<uint32_t>(rng.Below(6));
  }
  CountGroups groups;
  for (auto _ : state) {
    groups.Group(records * 3, [&](auto emit) {
      for (size_t r = 0; r < records; ++r) emit(keys[r], counts[r]);
    });
    benchmark::DoNotOptimize(groups.byLevel().data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}
BENCHMARK(BM_CountGroups)->Arg(1 << 18);

// The order of a list with a few counts, as a length of a short series.
void BM_ExchangeOrder(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SplitMix64 rng(4);
  std::vector<int32_t> counts(n);
  for (int32_t& c : counts) c = 1 + static_cast<int32_t>(rng.Below(4));
  UninitHugeVector<uint32_t> order;
  for (auto _ : state) {
    ExchangeOrder(counts, &order);
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ExchangeOrder)->Arg(2700)->Arg(1 << 18);

// The whole counter, lengths 1 .. 12, over 4 and 52 codes.
void BM_WindowGroups(benchmark::State& state) {
  const std::string codes = Iid(kCodes, static_cast<int>(state.range(0)), 5);
  for (auto _ : state) {
    WindowGroups groups(codes, 12);
    size_t records = 0;
    for (int C = 1; C <= 12; ++C) records += groups.CountCompact(C).keys.size();
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCodes));
}
BENCHMARK(BM_WindowGroups)->Arg(4)->Arg(52);

// The Lempel-Ziv parsing of -x, its suffix array included.
void BM_LempelZiv(benchmark::State& state) {
  const std::string codes = Iid(kCodes, static_cast<int>(state.range(0)), 6);
  for (auto _ : state) benchmark::DoNotOptimize(LempelZivPhrases<char>(codes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCodes));
}
BENCHMARK(BM_LempelZiv)->Arg(4)->Arg(52);

}  // namespace
}  // namespace mirvo
