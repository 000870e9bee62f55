#include "analysis/pattern_stats.h"

#include "mirvo/limits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "base/fill_ahead.h"
#include "base/on_threads.h"

namespace mirvo {

namespace {

thread_local bool tWideStats = false;

}  // namespace

bool WideStatsEverywhere() { return tWideStats; }

ScopedWideStats::ScopedWideStats(bool wide) : before_(tWideStats) { tWideStats = wide; }

ScopedWideStats::~ScopedWideStats() { tWideStats = before_; }

namespace {

// Lists of fewer records are filled on the calling thread: starting the
// workers would cost more than they save.
constexpr size_t kFillAheadFrom = size_t{1} << 18;
// At most this many workers fill a list: past that the one thread adding
// up the sums is the bound.
constexpr unsigned kMaxStatsThreads = 8;

int StatsThreads() {
  return CoresUpTo(kMaxStatsThreads);
}

// A code's entry in the probability table: a letter's from 'A', a state
// number's its own.
size_t Slot(char code) { return static_cast<size_t>(static_cast<unsigned char>(code) - 'A'); }
size_t Slot(char16_t code) { return code; }

float ShannonTerm(float prObs) {
  const double p = prObs;
  return static_cast<float>(p * std::log(1.0 / p));
}

float DeviationTerm(double observed, float expected) {
  return static_cast<float>(observed * std::log(observed / static_cast<double>(expected)));
}

void CalcLengthOne(PatternList* list, std::string_view codes, int N, int K, ProbTable* probTable) {
  const float expFreq = static_cast<float>(static_cast<double>(N) / K);
  for (PatternNode& node : list->records) {
    node.expFreq = expFreq;
    const float prObs = static_cast<float>(static_cast<double>(node.count) / N);
    node.prObs = prObs;
    node.shan = ShannonTerm(prObs);
    node.sqDev = DeviationTerm(node.count, expFreq);
    (*probTable)[Slot(codes[static_cast<size_t>(node.offset)])] = prObs;
  }
  list->pooledCount = 1;
}

// The wide statistics: each value computed once in double from the counts,
// with no rounding to float anywhere.

// The Shannon term of a pattern seen `count` times in W windows,
// p ln(1 / p) with p = count / W: a few ulps.
double WideShannon(int count, int W) {
  return static_cast<double>(count) / W * std::log(static_cast<double>(W) / count);
}


template <typename Code>
void CalcLengthOneWide(PatternList* list, std::basic_string_view<Code> codes, int N, int K,
                       ProbTable* probTable) {
  const double expFreq = static_cast<double>(N) / K;
  for (PatternNode& node : list->records) {
    node.expFreq = expFreq;
    node.prObs = static_cast<double>(node.count) / N;
    node.shan = WideShannon(node.count, N);
    node.sqDev = node.count * std::log(node.count / expFreq);
    (*probTable)[Slot(codes[static_cast<size_t>(node.offset)])] = node.prObs;
  }
  list->pooledCount = 1;
}

// ln of each stored code probability, taken once per list.
using LogTable = std::array<double, kLetterSlots>;

// The deviation term of a pattern whose float expected count underflowed to
// 0: the same count * ln(count / E), with ln E = ln W + the logs of the code
// probabilities summed in double, in the order of the codes.
float DeviationFromLogE(int count, double lnE) {
  // ln of the small counts, which most patterns have, taken once.
  constexpr int kLogged = 64;
  static const std::array<double, kLogged> logs = [] {
    std::array<double, kLogged> table{};
    for (int k = 1; k < kLogged; ++k) table[static_cast<size_t>(k)] = std::log(static_cast<double>(k));
    return table;
  }();
  const double logCount =
      count > 0 && count < kLogged ? logs[static_cast<size_t>(count)] : std::log(static_cast<double>(count));
  return static_cast<float>(count * (logCount - lnE));
}

// Prefix sums of the logs of the code probabilities along the series, in
// long double: sums[k] = l(codes[0]) + ... + l(codes[k - 1]).
void LogPrefixSums(std::string_view codes, const LogTable& lnProb, std::vector<long double>* sums) {
  sums->resize(codes.size() + 1);
  (*sums)[0] = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    (*sums)[k + 1] = (*sums)[k] + static_cast<long double>(lnProb[Slot(codes[k])]);
  }
}

// Patterns whose chains run side by side: each multiplication (or addition)
// of a chain waits for the one before, so chains of different patterns are
// interleaved to keep the processor busy. Every chain keeps its own exact
// order of operations, so the results are bit for bit those of one chain at
// a time.
constexpr size_t kLanes = 8;

// Runs `lanes` chains of `length` steps side by side: step k of chain l is
// value[l] = Step(value[l], text[l][k]). A full set of lanes has a fixed
// trip count, so its values stay in registers. With `zeroStays` the chains
// stop once every value is zero, which no later step can change.
template <typename Value, typename Code, typename StepFn>
void RunChains(Value* value, const Code* const* text, size_t lanes, size_t length, StepFn step,
               bool zeroStays) {
  constexpr size_t kCheckEvery = 16;
  auto allZero = [&](const Value* v, size_t count) {
    for (size_t l = 0; l < count; ++l) {
      if (v[l] != 0) return false;
    }
    return true;
  };
  if (lanes == kLanes) {
    Value v[kLanes];
    for (size_t l = 0; l < kLanes; ++l) v[l] = value[l];
    for (size_t k0 = 0; k0 < length; k0 += kCheckEvery) {
      const size_t k1 = std::min(length, k0 + kCheckEvery);
      for (size_t k = k0; k < k1; ++k) {
        for (size_t l = 0; l < kLanes; ++l) v[l] = step(v[l], text[l][k]);
      }
      if (zeroStays && allZero(v, kLanes)) break;
    }
    for (size_t l = 0; l < kLanes; ++l) value[l] = v[l];
    return;
  }
  for (size_t k = 0; k < length; ++k) {
    for (size_t l = 0; l < lanes; ++l) value[l] = step(value[l], text[l][k]);
    if (zeroStays && k % kCheckEvery == kCheckEvery - 1 && allZero(value, lanes)) break;
  }
}

// expFreq and sqDev of the records seen more than once (a prefix of the
// ordered list), all of the list's length.
// `prefix` holds the prefix sums of LogPrefixSums once a record has needed
// them (empty before), for the further calls on the same codes and table.
void FillRepeatedPatterns(std::span<PatternNode> records, int length, std::string_view codes,
                          int W, const ProbTable& probTable, std::vector<long double>* prefix) {
  const size_t C = static_cast<size_t>(length);
  std::vector<size_t> underflowed;
  // The probabilities are floats here: as floats, the chains below keep
  // their lanes in registers.
  std::array<float, kLetterSlots> floats;
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(probTable[i]);
  // The records' codes lie at random in a long series: fetched this many
  // records ahead.
  constexpr size_t kFetchAhead = 4 * kLanes;
  for (size_t base = 0; base < records.size(); base += kLanes) {
    const size_t lanes = std::min(kLanes, records.size() - base);
    for (size_t r = base + kFetchAhead; r < std::min(records.size(), base + kFetchAhead + kLanes); ++r) {
      __builtin_prefetch(codes.data() + records[r].offset);
    }
    float e[kLanes] = {};
    const char* text[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) {
      e[l] = static_cast<float>(W);
      text[l] = codes.data() + records[base + l].offset;
    }
    // Expected count under independent codes: W times the code
    // probabilities, rounded to float after every multiplication.
    RunChains(e, text, lanes, C, [&](float v, char code) {
      return static_cast<float>(static_cast<double>(floats[Slot(code)]) * static_cast<double>(v));
    }, /*zeroStays=*/true);
    for (size_t l = 0; l < lanes; ++l) {
      PatternNode& node = records[base + l];
      node.expFreq = e[l];
      if (e[l] != 0) {
        node.sqDev = DeviationTerm(node.count, e[l]);
      } else {
        underflowed.push_back(base + l);
      }
    }
  }
  if (underflowed.empty()) return;
  LogTable lnProb{};
  double maxAbs = 0;
  for (size_t i = 0; i < lnProb.size(); ++i) {
    lnProb[i] = probTable[i] > 0 ? std::log(probTable[i]) : 0;
    maxAbs = std::max(maxAbs, std::fabs(lnProb[i]));
  }
  const double lnW = std::log(static_cast<double>(W));
  // The sums of logs are wanted as the chain lnW + l_1 + ... + l_C gives
  // them, rounded to double after every addition. Prefix sums in long double
  // give each one in a few operations, and a bound on the distance between
  // the two sums: the deviation term is monotone in ln E, so when the terms
  // of both ends of that interval round to the same float, that float is the
  // chain's; only when they do not is the chain run. Bounds after Higham,
  // Accuracy and Stability of Numerical Algorithms (2002), section 4.2:
  // |error of a recursive sum of n terms| <= (n - 1) u sum |terms|.
  if (prefix->empty()) LogPrefixSums(codes, lnProb, prefix);
  constexpr double kUnit = 0x1p-53;        // double, rounding to nearest
  constexpr long double kUnitLong = 0x1p-64L;  // x87 extended
  const double terms = std::fabs(lnW) + static_cast<double>(C) * maxAbs;
  const double chainBound = static_cast<double>(C + 1) * kUnit * terms;
  const double prefixBound = static_cast<double>(
      2.0L * static_cast<long double>(codes.size()) * kUnitLong *
      static_cast<long double>(codes.size()) * static_cast<long double>(maxAbs));
  const double bound = 1.01 * (chainBound + prefixBound + 2 * kUnit * terms) + 1e-300;
  std::vector<size_t> undecided;
  for (const size_t i : underflowed) {
    PatternNode& node = records[i];
    const size_t o = static_cast<size_t>(node.offset);
    const double approx =
        static_cast<double>(static_cast<long double>(lnW) + ((*prefix)[o + C] - (*prefix)[o]));
    const float low = DeviationFromLogE(node.count, approx + bound);
    const float high = DeviationFromLogE(node.count, approx - bound);
    if (low == high) {
      node.sqDev = low;
    } else {
      undecided.push_back(i);
    }
  }
  for (size_t base = 0; base < undecided.size(); base += kLanes) {
    const size_t lanes = std::min(kLanes, undecided.size() - base);
    double lnE[kLanes] = {};
    const char* text[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) {
      lnE[l] = lnW;
      text[l] = codes.data() + records[undecided[base + l]].offset;
    }
    RunChains(
        lnE, text, lanes, C, [&](double v, char code) { return v + lnProb[Slot(code)]; },
        /*zeroStays=*/false);
    for (size_t l = 0; l < lanes; ++l) {
      PatternNode& node = records[undecided[base + l]];
      node.sqDev = DeviationFromLogE(node.count, lnE[l]);
    }
  }
}

// ln of each code's probability in long double, ln n_code - ln N from the
// counts themselves (p = n / N is recovered exactly from the stored double,
// whose error is below half a count): summed C at a time, these keep ln E
// within some C 2^-64 |ln p| of the exact value, so that a deviation term
// O (ln O - ln E) of a count near its expectation, which many such terms
// nearly cancel in chi^2, loses nothing to the rounding of E.
using WideLogTable = std::vector<long double>;

WideLogTable WideLogsOf(const ProbTable& probTable, int N) {
  WideLogTable lnProb(probTable.size(), 0);
  const long double lnN = std::log(static_cast<long double>(N));
  for (size_t i = 0; i < lnProb.size(); ++i) {
    if (probTable[i] > 0) {
      const long double n = std::nearbyint(static_cast<long double>(probTable[i]) * N);
      lnProb[i] = std::log(n) - lnN;
    }
  }
  return lnProb;
}

// ln of a count in long double, from a table for the small counts most
// patterns have.
long double LogOfCount(int count) {
  constexpr int kTabled = 1024;
  static const std::array<long double, kTabled> logs = [] {
    std::array<long double, kTabled> table{};
    for (int k = 1; k < kTabled; ++k) table[static_cast<size_t>(k)] = std::log(static_cast<long double>(k));
    return table;
  }();
  return count < kTabled ? logs[static_cast<size_t>(count)] : std::log(static_cast<long double>(count));
}

// Smallest |ln(O / E)| taken from the double E: ln of the double product
// is within (C + 2) u of ln of the exact E (the product's relative error
// and the log's rounding), some 4e-15 for C <= 32, so the term keeps
// 1e-12 of itself.
constexpr double kDirectRatio = 0.01;

// expFreq and sqDev of the records seen more than once, in double: E is W
// times the code probabilities, a product of C + 1 factors within (C + 1) u
// of the exact one (Higham 2002, section 3.1), which underflows to 0 only
// where no count could be near it; the deviation term takes ln E from the
// long-double logs of the counts (WideLogsOf), whatever the size of E.
template <typename Code>
void FillRepeatedWide(std::span<PatternNode> records, int length, std::basic_string_view<Code> codes,
                      int W, const ProbTable& probTable, const WideLogTable& lnProb) {
  const size_t C = static_cast<size_t>(length);
  const long double lnW = std::log(static_cast<long double>(W));
  constexpr size_t kFetchAhead = 4 * kLanes;
  for (size_t base = 0; base < records.size(); base += kLanes) {
    const size_t lanes = std::min(kLanes, records.size() - base);
    for (size_t r = base + kFetchAhead; r < std::min(records.size(), base + kFetchAhead + kLanes); ++r) {
      __builtin_prefetch(codes.data() + records[r].offset);
    }
    double e[kLanes] = {};
    const Code* text[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) {
      e[l] = static_cast<double>(W);
      text[l] = codes.data() + records[base + l].offset;
    }
    RunChains(e, text, lanes, C, [&](double v, Code code) { return v * probTable[Slot(code)]; },
              /*zeroStays=*/false);
    for (size_t l = 0; l < lanes; ++l) {
      PatternNode& node = records[base + l];
      node.expFreq = e[l];
      // ln(O / E) from the double E; where it is small (a count near its
      // expectation, whose terms chi^2 sums with much cancellation) or E
      // has left the normal range, the logs of the counts are summed in
      // long double instead.
      const long double lnCount = LogOfCount(node.count);
      if (e[l] >= std::numeric_limits<double>::min()) {
        const double ratio = static_cast<double>(lnCount) - std::log(e[l]);
        if (std::fabs(ratio) >= kDirectRatio) {
          node.sqDev = node.count * ratio;
          continue;
        }
      }
      long double lnE = lnW;
      for (size_t k = 0; k < C; ++k) lnE += lnProb[Slot(text[l][k])];
      node.sqDev = static_cast<double>(node.count * (lnCount - lnE));
    }
  }
}


// prObs and shan depend on the count alone; most records share a small one.
class ShannonCache {
 public:
  explicit ShannonCache(bool wide) : wide_(wide) {}
  // prObs and shan of a record of a list whose windows number W.
  void Fill(PatternNode* node, int W) {
    const int count = node->count;
    if (wide_) {
      node->prObs = static_cast<double>(count) / W;
    } else {
      node->prObs = static_cast<float>(static_cast<double>(count) / W);
    }
    if (count >= kCachedCounts) {
      node->shan = Term(count, node->prObs, W);
      return;
    }
    const size_t k = static_cast<size_t>(count);
    if (!cached_[k]) {
      shan_[k] = Term(count, node->prObs, W);
      cached_[k] = true;
    }
    node->shan = shan_[k];
  }

 private:
  double Term(int count, double prObs, int W) const {
    return wide_ ? WideShannon(count, W) : ShannonTerm(static_cast<float>(prObs));
  }

  static constexpr int kCachedCounts = 64;
  bool wide_;
  std::array<double, kCachedCounts> shan_;
  std::array<bool, kCachedCounts> cached_{};
};

// The running sum of the expected counts of the records seen more than
// once: in float, rounded after every addition, or (wide) compensated.
class ExpectedSum {
 public:
  explicit ExpectedSum(bool wide) : wide_(wide) {}
  void Add(double e) {
    if (wide_) {
      wideSum_.Add(e);
    } else {
      sum_ = static_cast<float>(static_cast<double>(sum_) + e);
    }
  }
  // The expected count left for the cell of the patterns seen once, W minus
  // the sum: within 2u W + the sum's own bound of the exact difference
  // (wide), or that difference rounded to float.
  double Left(int W) const {
    if (wide_) return static_cast<double>(W) - wideSum_.value();
    return static_cast<float>(static_cast<double>(W) - sum_);
  }

 private:
  bool wide_;
  float sum_ = 0;
  CompensatedSum wideSum_;
};

// The expected count and deviation term of the cell of g patterns seen
// once, given what is left of W. With nothing left at the precision of the
// sums the deviation is infinite.
void PooledCell(int g, double left, bool wide, double* expFreq, double* sqDev) {
  if (left <= 0) {
    *expFreq = 0;
    *sqDev = std::numeric_limits<double>::infinity();
  } else {
    *expFreq = left;
    *sqDev = wide ? g * std::log(g / left) : DeviationTerm(g, static_cast<float>(left));
  }
}

// The cell of the patterns seen once when they were left out of the list,
// held in the list; without any, the cell is the last record's.
void PoolOmittedSingles(PatternList* list, int W, const ExpectedSum& sumExp) {
  if (list->omittedSingles == 0) {
    list->pooledCount = 1;
    return;
  }
  const int g = list->omittedSingles;
  list->singleShan = list->wide ? WideShannon(1, W) : ShannonTerm(static_cast<float>(1.0 / W));
  PooledCell(g, sumExp.Left(W), list->wide, &list->pooledExpFreq, &list->pooledSqDev);
  list->pooledCount = g;
}

// expFreq and sqDev of the records seen more than once, narrow or wide.
template <typename Code>
void FillRepeated(std::span<PatternNode> records, int length, std::basic_string_view<Code> codes,
                  int W, const ProbTable& probTable, const WideLogTable& lnProb, bool wide,
                  std::vector<long double>* prefix) {
  if constexpr (std::is_same_v<Code, char>) {
    if (!wide) {
      FillRepeatedPatterns(records, length, codes, W, probTable, prefix);
      return;
    }
  }
  FillRepeatedWide(records, length, codes, W, probTable, lnProb);
}

}  // namespace

template <typename Code>
void CalcInitStats(PatternList* list, std::basic_string_view<Code> codes, int N, int K,
                   ProbTable* probTable, std::vector<long double>* logSums,
                   const Segments* segments) {
  const bool several = segments != nullptr && segments->several();
  list->wide = WideStats<Code>(N) || several;
  if (list->length == 1) {
    // A letter's slot from 'A', a state number's its own.
    size_t slots = kLetterSlots;
    if constexpr (!std::is_same_v<Code, char>) {
      slots = 0;
      for (const PatternNode& node : list->records) {
        slots = std::max(slots, Slot(codes[static_cast<size_t>(node.offset)]) + 1);
      }
    }
    probTable->assign(slots, 0);
    if constexpr (std::is_same_v<Code, char>) {
      if (!list->wide) {
        CalcLengthOne(list, codes, N, K, probTable);
        return;
      }
    }
    CalcLengthOneWide(list, codes, N, K, probTable);
    return;
  }
  const bool wide = list->wide;
  const int W = several ? static_cast<int>(segments->Windows(list->length)) : N - list->length + 1;
  const int total = list->count();
  // The records seen more than once come first in the ordered list.
  size_t repeated = 0;
  while (repeated < list->records.size() && list->records[repeated].count != 1) ++repeated;
  std::vector<long double> ownSums;
  FillRepeated(std::span(list->records).first(repeated), list->length, codes, W, *probTable,
               wide ? WideLogsOf(*probTable, N) : WideLogTable{}, wide,
               logSums != nullptr ? logSums : &ownSums);
  ShannonCache shannon(wide);
  ExpectedSum sumExp(wide);
  bool pooled = false;
  int pos = 0;
  for (PatternNode& node : list->records) {
    ++pos;
    shannon.Fill(&node, W);
    if (node.count != 1) {
      sumExp.Add(node.expFreq);
    } else if (!pooled) {
      // The cell of all patterns seen once: the list is ordered, so they are
      // this record and every one after it.
      const int g = total - pos + 1;
      PooledCell(g, sumExp.Left(W), wide, &node.expFreq, &node.sqDev);
      list->pooledCount = g;
      pooled = true;
    } else {
      node.expFreq = 0;
      node.sqDev = 0;
    }
  }
  if (!pooled) PoolOmittedSingles(list, W, sumExp);
}

template <typename Code>
FinalStatsRecord CalcCompactStats(const CompactList& compact, std::basic_string_view<Code> codes,
                                  int N, const ProbTable& probTable,
                                  std::vector<long double>* logSums,
                                  const Segments* segments, double* ownExpected) {
  const bool several = segments != nullptr && segments->several();
  const bool wide = WideStats<Code>(N) || several;
  const int C = compact.length;
  const int W = several ? static_cast<int>(segments->Windows(C)) : N - C + 1;
  // The records go through in list order, a slice at a time, with the
  // same operations as over the whole list.
  constexpr size_t kSlice = 4096;
  std::vector<long double> ownSums;
  std::vector<long double>* prefix = logSums != nullptr ? logSums : &ownSums;
  const WideLogTable lnProb = wide ? WideLogsOf(probTable, N) : WideLogTable{};
  FinalSums sums(wide);
  ExpectedSum sumExp(wide);
  const size_t n = compact.keys.size();
  double own = 0;
  // prObs and shan depend on the count alone: once for each level, before
  // any worker reads them.
  std::vector<PatternNode> levelTerms(compact.levels.size());
  {
    ShannonCache shannon(wide);
    for (size_t v = 0; v < levelTerms.size(); ++v) {
      levelTerms[v].count = compact.levels[v].count;
      shannon.Fill(&levelTerms[v], W);
    }
  }
  // A slice's records with all their terms: the expected counts and
  // deviation terms depend on the record alone (and, narrow, on the shared
  // prefix sums). Wide, what the sums take of them is drawn out as well,
  // so that the thread that adds them up reads 16 bytes a record, not the
  // whole records another thread wrote.
  struct Filled {
    std::vector<PatternNode> nodes;
    std::vector<double> expFreq, chi2Terms;
    int repeats = 0;  // records marked 'y'
    struct Run {
      int32_t count;
      int64_t records;
      double shan;
    };
    std::vector<Run> runs;  // of equal counts, in order
  };
  const auto fill = [&](size_t k, Filled* filled) {
    std::vector<PatternNode>* const slice = &filled->nodes;
    const size_t base = k * kSlice;
    const size_t size = std::min(kSlice, n - base);
    slice->resize(size);
    const CompactList::Level* const levels = compact.levels.data();
    const CompactList::Level* level =
        std::upper_bound(levels, levels + compact.levels.size(), base,
                         [](size_t at, const CompactList::Level& l) { return at < l.end; });
    for (size_t i = 0; i < size; ++i) {
      while (base + i >= level->end) ++level;
      PatternNode& node = (*slice)[i];
      node = CompactList::NodeOf(compact.keys[base + i], level->count);
      const PatternNode& terms = levelTerms[static_cast<size_t>(level - levels)];
      node.prObs = terms.prObs;
      node.shan = terms.shan;
    }
    FillRepeated(std::span(*slice), C, codes, W, probTable, lnProb, wide, prefix);
    if (!wide) return;
    filled->expFreq.resize(size);
    filled->chi2Terms.resize(size);
    filled->repeats = 0;
    filled->runs.clear();
    for (size_t i = 0; i < size; ++i) {
      const PatternNode& node = (*slice)[i];
      filled->expFreq[i] = node.expFreq;
      filled->chi2Terms[i] = 2.0 * node.sqDev;
      filled->repeats += node.rep == 'y' ? 1 : 0;
      if (filled->runs.empty() || filled->runs.back().count != node.count) {
        filled->runs.push_back({node.count, 0, node.shan});
      }
      ++filled->runs.back().records;
    }
  };
  // The sums, in list order whoever filled the slice: wide, the same
  // additions in the same order as FinalSums::Add record by record.
  const auto add = [&](size_t, const Filled& filled) {
    if (!wide) {
      for (const PatternNode& node : filled.nodes) {
        sumExp.Add(node.expFreq);
        own += node.expFreq;
        sums.Add(node);
      }
      return;
    }
    // Local copies, which stay in registers through the loop.
    ExpectedSum exp = sumExp;
    CompensatedSum chi2 = sums.wideChi2;
    double o = own;
    const size_t size = filled.expFreq.size();
    for (size_t i = 0; i < size; ++i) {
      exp.Add(filled.expFreq[i]);
      o += filled.expFreq[i];
      chi2.Add(filled.chi2Terms[i]);
    }
    sumExp = exp;
    sums.wideChi2 = chi2;
    own = o;
    sums.trM += filled.repeats;
    for (const auto& run : filled.runs) sums.AddClassRun(run.count, run.records, run.shan);
  };
  // A long list's slices are filled by workers (the terms read the series at
  // random and take a log each) while this thread adds them up; narrow
  // lists share the prefix sums and are short anyway.
  const int threads = wide && n >= kFillAheadFrom ? StatsThreads() : 1;
  FillAhead<Filled>((n + kSlice - 1) / kSlice, threads, fill, add);
  if (ownExpected != nullptr) *ownExpected = own;
  PatternList cell;
  cell.length = C;
  cell.wide = wide;
  cell.omittedSingles = compact.omittedSingles;
  PoolOmittedSingles(&cell, W, sumExp);
  return FinishFinalStats(sums, cell, static_cast<int>(n), N, W);
}

template void CalcInitStats<char>(PatternList*, std::string_view, int, int, ProbTable*,
                                  std::vector<long double>*, const Segments*);
template void CalcInitStats<char16_t>(PatternList*, std::u16string_view, int, int, ProbTable*,
                                      std::vector<long double>*, const Segments*);
template FinalStatsRecord CalcCompactStats<char>(const CompactList&, std::string_view, int,
                                                 const ProbTable&, std::vector<long double>*,
                                                 const Segments*, double*);
template FinalStatsRecord CalcCompactStats<char16_t>(const CompactList&, std::u16string_view, int,
                                                     const ProbTable&, std::vector<long double>*,
                                                     const Segments*, double*);

}  // namespace mirvo
