#include "analysis/markov_segments.h"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/code_unit.h"
#include "analysis/compensated_sum.h"

namespace mirvo {

namespace {

// sum n ln n over the counts of a map, compensated (Neumaier): its error
// stays within a few units in the last place of the sum.
template <typename Map>
double SumNLogN(const Map& counts) {
  CompensatedSum sum;
  for (const auto& [key, n] : counts) {
    (void)key;
    const double x = static_cast<double>(n);
    sum.Add(x * std::log(x));
  }
  return sum.value();
}

}  // namespace

template <typename Code>
MarkovOrderSelection SelectMarkovOrderInSegments(std::basic_string_view<Code> codes, int order,
                                                 int skip, ParameterCount count,
                                                 const Segments& segments,
                                                 const std::vector<int>& groups) {
  // The codes as dense numbers 0 .. K - 1, in order of first appearance.
  std::vector<typename CodeUnit<Code>::Dense> index(CodeUnit<Code>::kValues);
  const int K = IndexCodes<Code>(codes, index.data());
  std::vector<uint32_t> dense(codes.size());
  for (size_t t = 0; t < codes.size(); ++t) dense[t] = index[CodeUnit<Code>::Value(codes[t])];
  // Each segment's first code and series.
  std::vector<int64_t> starts;
  std::vector<int> seriesOf;
  {
    int64_t at = 0;
    size_t segment = 0;
    const std::vector<int> one = {static_cast<int>(segments.lengths().size())};
    const std::vector<int>& perSeries = groups.empty() ? one : groups;
    for (size_t s = 0; s < perSeries.size(); ++s) {
      for (int i = 0; i < perSeries[s] && segment < segments.lengths().size(); ++i, ++segment) {
        starts.push_back(at);
        seriesOf.push_back(static_cast<int>(s));
        at += segments.lengths()[segment];
      }
    }
  }
  const std::vector<int64_t>& lengths = segments.lengths();
  int64_t n = 0;
  for (const int64_t length : lengths) n += std::max<int64_t>(0, length - skip);
  MarkovOrderSelection result;
  result.skip = skip;
  result.count = count;
  result.states = K;
  result.observations = n;
  result.requested = order;
  if (n <= 0) return result;
  int fitted = SupportedOrder(order, K, n);
  // Packed windows of k + 1 codes in base K must fit in 63 bits.
  while (fitted > 0 && std::pow(static_cast<double>(std::max(K, 2)), fitted + 1) >= 9.2e18) {
    --fitted;
  }
  // The series that have observations, numbered 0 .. S - 1: one with no
  // segment longer than the skip adds nothing to the test, nor to its df.
  std::vector<int> active(seriesOf.empty() ? 0 : static_cast<size_t>(seriesOf.back()) + 1, -1);
  int series = 0;
  for (size_t g = 0; g < lengths.size(); ++g) {
    int& number = active[static_cast<size_t>(seriesOf[g])];
    if (lengths[g] > skip && number < 0) number = series++;
  }
  for (int& s : seriesOf) s = active[static_cast<size_t>(s)];
  result.series = groups.empty() ? 1 : series;
  const bool test = result.series >= 2;
  // The keys of a series' counts hold the series too.
  while (test && fitted > 0 &&
         std::pow(static_cast<double>(std::max(K, 2)), fitted + 1) * series >= 9.2e18) {
    --fitted;
  }
  for (int k = 0; k <= fitted; ++k) {
    // n(c, x) and n(c), pooled and per series, over every observation.
    std::unordered_map<uint64_t, int64_t> pairs, contexts;
    std::unordered_map<uint64_t, int64_t> seriesPairs, seriesContexts;  // key * S + s
    for (size_t g = 0; g < lengths.size(); ++g) {
      const int64_t start = starts[g];
      if (lengths[g] <= skip) continue;
      const uint64_t s = static_cast<uint64_t>(seriesOf[g]);
      for (int64_t t = start + skip; t < start + lengths[g]; ++t) {
        uint64_t context = 0;
        for (int64_t j = t - k; j < t; ++j) context = context * static_cast<uint64_t>(K) + dense[j];
        const uint64_t pair = context * static_cast<uint64_t>(K) + dense[t];
        ++pairs[pair];
        ++contexts[context];
        if (test) {
          ++seriesPairs[pair * static_cast<uint64_t>(series) + s];
          ++seriesContexts[context * static_cast<uint64_t>(series) + s];
        }
      }
    }
    // The likelihood of order k: sum n(c, x) ln n(c, x) - sum n(c) ln n(c)
    // (Berchtold and Raftery 2002, eq. 1, with maximum-likelihood
    // transition probabilities).
    const double parameters = count == ParameterCount::kFull
                                  ? std::pow(static_cast<double>(K), k) * (K - 1)
                                  : static_cast<double>(pairs.size() - contexts.size());
    result.rows.push_back(OrderRow(k, SumNLogN(pairs) - SumNLogN(contexts), parameters, n,
                                   result.rows.empty() ? nullptr : &result.rows.back()));
    if (!test) continue;
    // G = 2 (sum n_s(c, x) ln n_s(c, x) - sum n_s(c) ln n_s(c)
    //        - sum n(c, x) ln n(c, x) + sum n(c) ln n(c)).
    HomogeneityRow row;
    row.k = k;
    row.G = std::max(0.0, 2 * (SumNLogN(seriesPairs) - SumNLogN(seriesContexts) -
                               SumNLogN(pairs) + SumNLogN(contexts)));
    if (count == ParameterCount::kFull) {
      row.df = (result.series - 1) * parameters;
    } else {
      // Per context: (series that have it - 1) (successors seen - 1).
      std::unordered_map<uint64_t, int64_t> seriesWith, successors;
      for (const auto& [key, m] : seriesContexts) {
        (void)m;
        ++seriesWith[key / static_cast<uint64_t>(series)];
      }
      for (const auto& [pair, m] : pairs) {
        (void)m;
        ++successors[pair / static_cast<uint64_t>(K)];
      }
      for (const auto& [context, s] : seriesWith) {
        row.df += static_cast<double>((s - 1) * (successors[context] - 1));
      }
    }
    // Asymptotically chi-square on df (Anderson and Goodman 1957).
    if (row.df > 0 && std::isfinite(row.df)) row.p = boost::math::gamma_q(row.df / 2, row.G / 2);
    result.homogeneity.push_back(row);
  }
  ChooseOrders(&result);
  return result;
}

template MarkovOrderSelection SelectMarkovOrderInSegments<char>(std::string_view, int, int,
                                                                ParameterCount, const Segments&,
                                                                const std::vector<int>&);
template MarkovOrderSelection SelectMarkovOrderInSegments<char16_t>(std::u16string_view, int,
                                                                    int, ParameterCount,
                                                                    const Segments&,
                                                                    const std::vector<int>&);

}  // namespace mirvo
