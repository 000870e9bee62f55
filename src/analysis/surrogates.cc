#include "analysis/surrogates.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "analysis/random.h"
#include "analysis/series_analysis.h"

namespace mirvo {

namespace {

// How many surrogates were at least as extreme, per length.
struct Exceedances {
  std::vector<int64_t> hs, htLow, htHigh, chi2;
  explicit Exceedances(size_t lengths)
      : hs(lengths), htLow(lengths), htHigh(lengths), chi2(lengths) {}
};

void RunRange(std::string_view codes, int K, const std::vector<FinalStatsRecord>& observed,
              int firstB, int lastB, uint64_t seed, Exceedances* out) {
  const int c = observed.back().C;
  std::string shuffled;
  for (int b = firstB; b < lastB; ++b) {
    shuffled.assign(codes);
    SplitMix64 rng = SurrogateStream(seed, static_cast<uint64_t>(b));
    Shuffle(&shuffled, &rng);
    const std::vector<FinalStatsRecord> rows = AnalyseSeries(shuffled, K, c, nullptr, nullptr, 0);
    for (size_t i = 0; i < observed.size(); ++i) {
      const FinalStatsRecord& s = rows[static_cast<size_t>(observed[i].C - 1)];
      out->hs[i] += s.Hs <= observed[i].Hs ? 1 : 0;
      out->htLow[i] += s.Ht <= observed[i].Ht ? 1 : 0;
      out->htHigh[i] += s.Ht >= observed[i].Ht ? 1 : 0;
      out->chi2[i] += s.chi2 >= observed[i].chi2 ? 1 : 0;
    }
  }
}

}  // namespace

SurrogateTests RunSurrogates(std::string_view codes, int K,
                             const std::vector<FinalStatsRecord>& observed, int B, uint64_t seed,
                             int threads) {
  SurrogateTests result;
  result.B = B;
  result.seed = seed;
  if (observed.empty()) return result;
  const int workers = std::max(1, std::min(threads, B));
  std::vector<Exceedances> parts(static_cast<size_t>(workers), Exceedances(observed.size()));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
  // Blocks whose thread could not be started (the system is short of
  // threads or memory) run here after the others: each surrogate has its
  // own stream, so where a block runs changes nothing.
  std::vector<int> inline_;
  const auto block = [&](int w) {
    const int first = static_cast<int>(static_cast<int64_t>(B) * w / workers);
    const int last = static_cast<int>(static_cast<int64_t>(B) * (w + 1) / workers);
    try {
      RunRange(codes, K, observed, first, last, seed, &parts[static_cast<size_t>(w)]);
    } catch (...) {
      failures[static_cast<size_t>(w)] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (int w = 0; w < workers; ++w) {
      // Contiguous blocks of surrogates; the counts are integer sums, so
      // the split changes nothing.
      try {
        pool.emplace_back([&block, w] { block(w); });
      } catch (const std::system_error&) {
        inline_.push_back(w);
      }
    }
    for (const int w : inline_) block(w);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  const double denominator = static_cast<double>(B) + 1;
  for (size_t i = 0; i < observed.size(); ++i) {
    int64_t hs = 0, htLow = 0, htHigh = 0, chi2 = 0;
    for (const Exceedances& part : parts) {
      hs += part.hs[i];
      htLow += part.htLow[i];
      htHigh += part.htHigh[i];
      chi2 += part.chi2[i];
    }
    const double pHt =
        std::min(1.0, 2 * (1.0 + static_cast<double>(std::min(htLow, htHigh))) / denominator);
    result.rows.push_back(SurrogateRow{observed[i].C, (1.0 + static_cast<double>(hs)) / denominator,
                                       pHt, (1.0 + static_cast<double>(chi2)) / denominator});
  }
  return result;
}

}  // namespace mirvo
