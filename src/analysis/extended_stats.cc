#include "analysis/extended_stats.h"

#include "analysis/lempel_ziv.h"

#include "analysis/nsb_entropy.h"
#include "analysis/compensated_sum.h"

#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/fraction.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace mirvo {

double ChiSquareTail(double chi2, double df) {
  // The chi-square tail is the regularised upper incomplete gamma function
  // Q(df/2, chi2/2) (Abramowitz and Stegun, Handbook of Mathematical
  // Functions, 1964). gamma_q evaluates Q itself, so tails far below the
  // double epsilon (2.1e-227 for 1083 on 9) do not cancel to 0 as 1 - P
  // would.
  if (std::isnan(chi2)) return std::numeric_limits<double>::quiet_NaN();
  // A statistic of 0 (or a rounding below it) is the centre of the law; an
  // infinite one (a cell the model gives no chance) is beyond every tail.
  if (chi2 <= 0) return 1;
  if (std::isinf(chi2)) return 0;
  return boost::math::gamma_q(df / 2.0, chi2 / 2.0);
}

namespace {

// Legendre's continued fraction of the upper incomplete gamma function
// (DLMF 8.9.2; Press et al., Numerical Recipes, 3rd ed. 2007, section
// 6.2): Gamma(a, x) = e^-x x^a / (x + 1 - a + b), b the fraction whose
// terms this generates, k (a - k) over x - a + 1 + 2k. It converges fast
// for x > a + 1, the only place where Q is too small for a double.
struct UpperGammaFraction {
  using result_type = std::pair<double, double>;
  double a;
  double z;  // x - a + 1, raised by 2 per term
  int k = 0;
  std::pair<double, double> operator()() {
    ++k;
    z += 2;
    return {k * (a - k), z};
  }
};

}  // namespace

double ChiSquareLog10Tail(double chi2, double df) {
  if (std::isnan(chi2)) return std::numeric_limits<double>::quiet_NaN();
  if (chi2 <= 0) return 0;
  if (std::isinf(chi2)) return -std::numeric_limits<double>::infinity();
  const double a = df / 2.0;
  const double x = chi2 / 2.0;
  const double q = boost::math::gamma_q(a, x);
  if (q >= std::numeric_limits<double>::min()) return std::log10(q);
  // ln Q = -x + a ln x - ln Gamma(a) - ln(x + 1 - a + b): no factor of it
  // leaves the range of a double.
  UpperGammaFraction fraction{a, x - a + 1};
  const double b = boost::math::tools::continued_fraction_a(
      fraction, std::numeric_limits<double>::epsilon());
  const double lnQ = -x + a * std::log(x) - boost::math::lgamma(a) - std::log(x - a + 1 + b);
  return lnQ / std::log(10.0);
}

BlockEntropies CalcBlockEntropies(std::span<const CountLevel> levels) {
  BlockEntropies b;
  double n = 0;
  double f1 = 0;  // patterns seen once
  double patterns = 0;
  for (const CountLevel& level : levels) {
    n += static_cast<double>(level.count) * static_cast<double>(level.patterns);
    f1 += level.count == 1 ? static_cast<double>(level.patterns) : 0;
    patterns += static_cast<double>(level.patterns);
  }
  if (n == 0) return b;
  // With every pattern seen once the coverage below would be 0; f1 = n - 1
  // keeps it positive, as usual.
  if (f1 == n) f1 = n - 1;
  const double coverage = 1 - f1 / n;
  // The terms depend on the count alone: each level is evaluated once.
  for (const CountLevel& level : levels) {
    const double count = static_cast<double>(level.count);
    const double run = static_cast<double>(level.patterns);
    // Plug-in entropy -sum p ln p (Shannon, 1948).
    const double p = count / n;
    b.Hs -= run * (p * std::log(p));
    // Chao and Shen (2003), Environ. Ecol. Stat. 10, 429-443: probabilities
    // shrunk by the estimated sample coverage 1 - f1/n (Good, 1953), each
    // term weighted by the inverse chance 1 - (1 - pa)^n that its pattern
    // is seen at all (Horvitz and Thompson, 1952); the expm1/log1p form
    // avoids the cancellation of a small pa.
    const double pa = coverage * count / n;
    const double seen = -std::expm1(n * std::log1p(-pa));
    b.HsCS -= run * (pa * std::log(pa) / seen);
  }
  // Miller (1955), "Note on the bias of information estimates": the plug-in
  // entropy is low by about (m - 1) / (2n) for m observed patterns.
  b.HsMM = b.Hs + (patterns - 1) / (2 * n);
  return b;
}

BlockEntropies CalcBlockEntropies(std::span<const int32_t> counts) {
  return CalcBlockEntropies(LevelsOfRuns(counts, [](int32_t count) { return count; }));
}

LengthCounts LengthCountsOf(const PatternList& list) {
  LengthCounts counts;
  counts.C = list.length;
  counts.levels = LevelsOf(list);
  for (const PatternNode& node : list.records) {
    if (list.length > 1 && node.count == 1) continue;
    counts.ownExpected += node.expFreq;
    ++counts.ownCells;
  }
  return counts;
}

LengthCounts LengthCountsOf(const CompactList& compact, double ownExpected) {
  LengthCounts counts;
  counts.C = compact.length;
  counts.levels = LevelsOf(compact);
  counts.ownExpected = ownExpected;
  counts.ownCells = static_cast<int64_t>(compact.keys.size());
  return counts;
}

namespace {

// The levels of a count -> patterns map, by ascending count.
std::vector<CountLevel> Ascending(const std::map<int64_t, int64_t>& byCount) {
  std::vector<CountLevel> levels;
  for (const auto& [count, patterns] : byCount) levels.push_back({count, patterns});
  return levels;
}

// The likelihood-ratio test of an order-(C - 1) chain against independent
// codes and Cochran's rule on its cells (see ExtendedStatsRecord), into
// `r`. `prefixLess` is sum n'(v) ln n'(v) - sum n(w) ln n(w); with
// M = sum m(a), G = 2 (M ln M - sum m(a) ln m(a) - prefixLess): the
// mutual information of context and code times 2M. Each sum is
// compensated, so G is good to a few u of its largest term.
void ChainTest(std::span<const CountLevel> shorterLevels, std::span<const UnextendedPattern> ends,
               std::span<const int64_t> lastCodes, double prefixLess, int K, int C,
               ExtendedStatsRecord* r) {
  CompensatedSum codeLogs;
  double M = 0;
  std::vector<double> m;
  for (const int64_t n : lastCodes) {
    M += static_cast<double>(n);
    if (n > 1) codeLogs.Add(static_cast<double>(n) * std::log(static_cast<double>(n)));
    m.push_back(static_cast<double>(n));
  }
  if (M <= 0) return;
  // The contexts seen, by their counts n'(v) over the windows of length C:
  // those of length C - 1 less their windows that no window extends.
  std::map<int64_t, int64_t> prefixes;
  for (const CountLevel& level : shorterLevels) prefixes[level.count] += level.patterns;
  for (const UnextendedPattern& end : ends) {
    const auto it = prefixes.find(end.count);
    if (it != prefixes.end() && --it->second == 0) prefixes.erase(it);
    if (end.count - end.windows > 0) ++prefixes[end.count - end.windows];
  }
  double seen = 0, inverseRows = 0, inverseColumns = 0, columns = 0;
  for (const auto& [count, patterns] : prefixes) {
    seen += static_cast<double>(patterns);
    inverseRows += static_cast<double>(patterns) / static_cast<double>(count);
  }
  for (const double n : m) {
    if (n > 0) {
      inverseColumns += 1 / n;
      ++columns;
    }
  }
  // Williams' (1976, Biometrika 63:33-37) correction of G for a table of
  // r contexts by c codes: G / q, q = 1 + (M sum 1/n'(v) - 1)(M sum 1/m(a)
  // - 1) / (6 M (r - 1)(c - 1)). Without it G runs high by about df (q - 1)
  // where cells expect a few dozen windows, which at df in the thousands is
  // a standard deviation or more.
  double q = 1;
  if (seen > 1 && columns > 1) {
    q += (M * inverseRows - 1) * (M * inverseColumns - 1) / (6 * M * (seen - 1) * (columns - 1));
  }
  const double G = 2 * (M * std::log(M) - codeLogs.value() - prefixLess) / q;
  const double contexts = std::pow(static_cast<double>(K), C - 1);
  const double df = (K - 1) * (contexts - 1);
  if (df > 0 && std::isfinite(df)) {
    r->p = ChiSquareTail(std::max(G, 0.0), df);
    r->log10p = ChiSquareLog10Tail(std::max(G, 0.0), df);
  }
  // A context never seen, or a code that ends no window, expects 0.
  bool sparse = seen < contexts || static_cast<int>(m.size()) < K ||
                std::find(m.begin(), m.end(), 0.0) != m.end();
  if (!sparse) {
    std::sort(m.begin(), m.end());
    double thin = 0;
    for (const auto& [count, patterns] : prefixes) {
      // Cell (v, a) expects n'(v) m(a) / M: below a bound where m(a) is.
      const double context = static_cast<double>(count);
      const auto below = [&](double bound) {
        return static_cast<double>(std::lower_bound(m.begin(), m.end(), bound * M / context) -
                                   m.begin());
      };
      if (below(kLeastExpectedPerCell) > 0) sparse = true;
      thin += below(kSparseExpectedPerCell) * static_cast<double>(patterns);
    }
    sparse = sparse || thin > kThinCellShare * seen * static_cast<double>(K);
  }
  r->sparse = sparse;
}

}  // namespace

ExtendedStatsRecord CalcExtendedStats(const LengthCounts& counts, const LengthCounts* shorter,
                                      std::span<const UnextendedPattern> ends,
                                      const FinalStatsRecord& row, int K,
                                      std::span<const int64_t> lastCodes) {
  ExtendedStatsRecord r;
  const int C = counts.C;
  r.C = C;
  const bool chain = C > 1 && shorter != nullptr && !lastCodes.empty();
  if (!chain) {
    // The tail of the chi^2 the final table prints (its stored value), so
    // that the two always agree. A chi^2 without a value has no tail either.
    if (row.df > 0) {
      r.p = ChiSquareTail(row.chi2, row.df);
      r.log10p = ChiSquareLog10Tail(row.chi2, row.df);
    }
    // Every cell of the codes expects N / K.
    r.sparse = counts.ownCells == 0 || counts.ownExpected / static_cast<double>(counts.ownCells) <
                                           kSparseExpectedPerCell;
  }

  const BlockEntropies b = CalcBlockEntropies(counts.levels);
  r.HsMM = b.HsMM;
  // The estimate can pass the largest entropy that C codes of K states can
  // have; it is capped there.
  r.HsCS = std::min(b.HsCS, C * std::log(static_cast<double>(K)));
  // NSB over every pattern the K states allow, seen or not.
  {
    const NsbEntropy nsb = CalcNsbEntropy(counts.levels, std::pow(static_cast<double>(K), C));
    if (std::isfinite(nsb.mean) && std::isfinite(nsb.sd)) {
      r.HsNSB = nsb.mean;
      r.sdNSB = nsb.sd;
    }
  }

  // Entropy rate h(C) = H(C) - H(C - 1), both block entropies over the
  // same windows of length C, in bits (Crutchfield and Feldman, 2003,
  // "Regularities unseen, randomness observed", Chaos 13, 25-54): the
  // conditional entropy -sum p(w) log2(n(w) / n'(v)), v the first C - 1
  // codes of w and n'(v) the windows of length C that start with v. Since
  // n'(v) is the sum of n(w) over the w that extend v, the sum is
  //   h = (sum_v n'(v) ln n'(v) - sum_w n(w) ln n(w)) / (windows ln 2),
  // which needs the counts alone: n'(v) is the count of v at C - 1 less its
  // windows that no window of length C extends (`ends`). Patterns seen once
  // add nothing. Each sum is over the levels by ascending count, so that
  // when every prefix has one continuation the two sums are the same and
  // h is exactly 0; otherwise h is good to about 6 u ln(largest count)
  // absolute, and it is never below 0, as a rounding might make it.
  // At C = 1 the prefix is empty: h is the entropy of the codes.
  if (C == 1 || shorter == nullptr) {
    r.h = b.Hs / kLn2;
  } else {
    std::map<int64_t, int64_t> prefixes;
    for (const CountLevel& level : shorter->levels) {
      if (level.count > 1) prefixes[level.count] += level.patterns;
    }
    for (const UnextendedPattern& end : ends) {
      if (end.count > 1) {
        const auto it = prefixes.find(end.count);
        if (it != prefixes.end() && --it->second == 0) prefixes.erase(it);
      }
      if (end.count - end.windows > 1) ++prefixes[end.count - end.windows];
    }
    // The levels come by descending count, one a count: reversed, they
    // ascend.
    std::vector<CountLevel> patterns;
    double windows = 0;
    for (auto level = counts.levels.rbegin(); level != counts.levels.rend(); ++level) {
      if (level->count > 1) patterns.push_back(*level);
      windows += static_cast<double>(level->count) * static_cast<double>(level->patterns);
    }
    const double prefixLogs = CountLogSum(Ascending(prefixes));
    const double patternLogs = CountLogSum(patterns);
    const double h = windows > 0 ? (prefixLogs - patternLogs) / windows : 0;
    r.h = std::max(h, 0.0) / kLn2;
    if (chain) ChainTest(shorter->levels, ends, lastCodes, prefixLogs - patternLogs, K, C, &r);
  }
  // Excess entropy estimate E(C) = H(C) - C h(C), in bits (Crutchfield and
  // Feldman, 2003): the information in a block beyond what the rate gives.
  r.E = b.Hs / kLn2 - C * r.h;
  if (r.p && std::isnan(*r.p)) {
    r.p.reset();
    r.log10p.reset();
  }
  return r;
}

template <typename Code>
LempelZivComplexity CalcLempelZiv(std::basic_string_view<Code> s, int K,
                                  const std::function<void()>& wait) {
  // Lempel and Ziv (1976), "On the complexity of finite sequences", IEEE
  // Trans. Inf. Theory 22, 75-81: the number of phrases when the series is
  // cut, left to right, into the shortest pieces that cannot be copied from
  // what precedes them (a copy may overlap the piece), found in linear
  // time (lempel_ziv.h) up to kMaxLempelZivLength codes.
  LempelZivComplexity lz;
  const size_t n = s.size();
  if (n > static_cast<size_t>(kMaxLempelZivLength)) {
    lz.computed = false;
    return lz;
  }
  if (n == 0) return lz;
  const int64_t c = LempelZivPhrases<Code>(s, wait);
  lz.phrases = static_cast<int>(c);
  // Lempel and Ziv's bound N / log_K(N) on the phrases of a random series
  // makes the count comparable across lengths (Kaspar and Schuster, 1987).
  if (K >= 2) {
    lz.normalized = c * (std::log(static_cast<double>(n)) / std::log(static_cast<double>(K))) /
                    static_cast<double>(n);
  }
  return lz;
}

template LempelZivComplexity CalcLempelZiv<char>(std::string_view, int,
                                                 const std::function<void()>&);
template LempelZivComplexity CalcLempelZiv<char16_t>(std::u16string_view, int,
                                                     const std::function<void()>&);

}  // namespace mirvo
