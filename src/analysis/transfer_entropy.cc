#include "analysis/transfer_entropy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "analysis/compensated_sum.h"
#include "analysis/extended_stats.h"
#include "analysis/klet_shuffle.h"
#include "base/on_threads.h"
#include "base/random.h"

namespace mirvo {

namespace {

// The largest state number of a series plus one.
uint32_t StatesOf(std::span<const CoupledSeries> members, std::vector<uint32_t> CoupledSeries::*part) {
  uint32_t K = 0;
  for (const CoupledSeries& m : members) {
    for (const uint32_t v : m.*part) K = std::max(K, v + 1);
  }
  return K;
}

// One observation: the context (numbered), the source's code and the
// target's next one.
struct Triple {
  uint32_t context;
  uint32_t x;
  uint32_t y;
};

// sum over (c, x, y) of n log2(n n_c / (n_cx n_cy)) (bits times N), from
// the observations' triples, which it reorders. The sum of a few terms a
// distinct triple, each within an ulp: a compensated sum bounds the error
// by about 2 ulps of the total (Neumaier 1974).
double ConditionalSum(std::vector<Triple>* triples) {
  std::vector<Triple>& t = *triples;
  const auto byCxy = [](const Triple& a, const Triple& b) {
    return a.context != b.context ? a.context < b.context : a.x != b.x ? a.x < b.x : a.y < b.y;
  };
  const auto byCyx = [](const Triple& a, const Triple& b) {
    return a.context != b.context ? a.context < b.context : a.y != b.y ? a.y < b.y : a.x < b.x;
  };
  // n(c, y) of each triple, found in the (c, y, x) order, then the rest in
  // (c, x, y) order.
  std::sort(t.begin(), t.end(), byCyx);
  std::unordered_map<uint64_t, int64_t> ny;
  for (size_t i = 0; i < t.size();) {
    size_t j = i;
    while (j < t.size() && t[j].context == t[i].context && t[j].y == t[i].y) ++j;
    ny[(uint64_t{t[i].context} << 32) | t[i].y] = static_cast<int64_t>(j - i);
    i = j;
  }
  std::sort(t.begin(), t.end(), byCxy);
  CompensatedSum sum;
  for (size_t c0 = 0; c0 < t.size();) {
    size_t c1 = c0;
    while (c1 < t.size() && t[c1].context == t[c0].context) ++c1;
    const double nc = static_cast<double>(c1 - c0);
    for (size_t x0 = c0; x0 < c1;) {
      size_t x1 = x0;
      while (x1 < c1 && t[x1].x == t[x0].x) ++x1;
      const double ncx = static_cast<double>(x1 - x0);
      for (size_t y0 = x0; y0 < x1;) {
        size_t y1 = y0;
        while (y1 < x1 && t[y1].y == t[y0].y) ++y1;
        const double n = static_cast<double>(y1 - y0);
        const double ncy = static_cast<double>(ny.at((uint64_t{t[y0].context} << 32) | t[y0].y));
        sum.Add(n * std::log2(n * nc / (ncx * ncy)));
        y0 = y1;
      }
      x0 = x1;
    }
    c0 = c1;
  }
  return sum.value();
}

// The observations of the members: (the target's k codes and W_t, X_t,
// Y_{t+1}), the contexts numbered as first seen.
std::vector<Triple> Observations(std::span<const CoupledSeries> members, int k) {
  std::vector<Triple> out;
  std::unordered_map<std::u32string, uint32_t> contexts;
  std::u32string context;
  for (const CoupledSeries& m : members) {
    const size_t n = m.target.size();
    if (m.source.size() != n || (!m.given.empty() && m.given.size() != n)) {
      throw std::invalid_argument("the series of a member differ in length");
    }
    for (size_t t = static_cast<size_t>(k) - 1; t + 1 < n && k >= 1; ++t) {
      context.assign(m.target.begin() + static_cast<long>(t + 1) - k,
                     m.target.begin() + static_cast<long>(t) + 1);
      if (!m.given.empty()) context.push_back(m.given[t]);
      const auto [it, fresh] = contexts.emplace(context, static_cast<uint32_t>(contexts.size()));
      out.push_back({it->second, m.source[t], m.target[t + 1]});
    }
  }
  return out;
}

TransferEntropyResult Test(std::span<const CoupledSeries> members, int k, double bitsTimesN,
                           int64_t N) {
  TransferEntropyResult r;
  r.k = k;
  r.N = N;
  r.TE = N > 0 ? bitsTimesN / static_cast<double>(N) : 0;
  r.G = 2 * bitsTimesN * kLn2;
  const double KY = StatesOf(members, &CoupledSeries::target);
  const double KX = StatesOf(members, &CoupledSeries::source);
  const double KW = std::max<double>(1, StatesOf(members, &CoupledSeries::given));
  r.df = (KY - 1) * (KX - 1) * std::pow(KY, k) * KW;
  // On more degrees of freedom than a double holds no finite G is in the tail.
  const bool testable = r.df > 0 && std::isfinite(r.df);
  r.p = testable ? ChiSquareTail(std::max(r.G, 0.0), r.df) : 1;
  r.log10p = testable ? ChiSquareLog10Tail(std::max(r.G, 0.0), r.df) : 0;
  const double cells = std::pow(KY, k + 1) * KX * KW;
  r.sparse = static_cast<double>(N) < kSparseMeanCount * cells;
  return r;
}

}  // namespace

TransferEntropyResult TransferEntropy(std::span<const CoupledSeries> members, int k) {
  if (k < 1) throw std::invalid_argument("the target's history k must be at least 1");
  std::vector<Triple> triples = Observations(members, k);
  const int64_t N = static_cast<int64_t>(triples.size());
  return Test(members, k, ConditionalSum(&triples), N);
}

TransferEntropyResult TransferEntropyWithSurrogates(std::span<const CoupledSeries> members, int k,
                                                    int B, int keep, uint64_t seed, int threads) {
  TransferEntropyResult r = TransferEntropy(members, k);
  r.B = B;
  r.keep = keep;
  r.seed = seed;
  if (B <= 0) return r;
  // Each member's source drawn apart, keeping its own (keep + 1)-pattern
  // counts (keep = 0: a permutation).
  if (StatesOf(members, &CoupledSeries::source) > 65535) {
    throw std::invalid_argument("a source of more than 65535 states");
  }
  std::vector<std::u16string> sources;
  for (const CoupledSeries& m : members) sources.emplace_back(m.source.begin(), m.source.end());
  // A source no longer than `keep` has one sequence of its counts: itself.
  std::vector<std::optional<BasicKletShuffle<char16_t>>> kept(sources.size());
  for (size_t s = 0; s < sources.size(); ++s) {
    if (keep > 0 && sources[s].size() > static_cast<size_t>(keep)) kept[s].emplace(sources[s], keep);
  }
  std::vector<double> te(static_cast<size_t>(B));
  const int workers = std::max(1, std::min(threads, B));
  OnThreads(workers, [&](int w) {
    std::vector<CoupledSeries> drawn(members.begin(), members.end());
    std::u16string out;
    for (int b = B * w / workers; b < B * (w + 1) / workers; ++b) {
      SplitMix64 rng = SurrogateStream(seed, static_cast<uint64_t>(b));
      for (size_t s = 0; s < drawn.size(); ++s) {
        if (kept[s]) {
          kept[s]->Draw(&rng, &out);
        } else {
          out = sources[s];
          if (keep == 0) Shuffle(&out, &rng);
        }
        drawn[s].source.assign(out.begin(), out.end());
      }
      std::vector<Triple> triples = Observations(drawn, k);
      te[static_cast<size_t>(b)] =
          triples.empty() ? 0 : ConditionalSum(&triples) / static_cast<double>(triples.size());
    }
  });
  int64_t atLeast = 0;
  for (const double v : te) atLeast += v >= r.TE ? 1 : 0;
  r.pSurrogate = (1.0 + static_cast<double>(atLeast)) / (B + 1.0);
  std::sort(te.begin(), te.end());
  r.band = SurrogateRow::Band{SortedQuantile(te, 0.025), SortedQuantile(te, 0.975)};
  return r;
}

std::vector<MutualInformationRow> LaggedMutualInformation(std::span<const CoupledSeries> members,
                                                          int lags) {
  if (lags < 0) throw std::invalid_argument("lags must be at least 0");
  const double KX = StatesOf(members, &CoupledSeries::source);
  const double KY = StatesOf(members, &CoupledSeries::target);
  std::vector<MutualInformationRow> rows;
  for (int lag = 0; lag <= lags; ++lag) {
    // As a conditional sum with one context: n log2(n N / (n_x n_y)).
    std::vector<Triple> pairs;
    for (const CoupledSeries& m : members) {
      for (size_t t = 0; t + static_cast<size_t>(lag) < m.target.size() && t < m.source.size();
           ++t) {
        pairs.push_back({0, m.source[t], m.target[t + static_cast<size_t>(lag)]});
      }
    }
    MutualInformationRow row;
    row.lag = lag;
    row.N = static_cast<int64_t>(pairs.size());
    const double bits = pairs.empty() ? 0 : ConditionalSum(&pairs);
    row.MI = row.N > 0 ? bits / static_cast<double>(row.N) : 0;
    row.G = 2 * bits * kLn2;
    row.df = (KX - 1) * (KY - 1);
    row.p = row.df > 0 ? ChiSquareTail(std::max(row.G, 0.0), row.df) : 1;
    row.log10p = row.df > 0 ? ChiSquareLog10Tail(std::max(row.G, 0.0), row.df) : 0;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace mirvo
