#include "analysis/pattern_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace mirvo {

namespace {

size_t Slot(char code) { return static_cast<size_t>(static_cast<unsigned char>(code) - 'A'); }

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
    node.prObs = static_cast<float>(static_cast<double>(node.count) / N);
    node.shan = ShannonTerm(node.prObs);
    node.sqDev = DeviationTerm(node.count, node.expFreq);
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
  return static_cast<float>(count * (std::log(static_cast<double>(count)) - lnE));
}

// Patterns whose chains run side by side: each multiplication (or addition)
// of a chain waits for the one before, so chains of different patterns are
// interleaved to keep the processor busy. Every chain keeps its own exact
// order of operations, so the results are bit for bit those of one chain at
// a time.
constexpr size_t kLanes = 8;

// Runs `lanes` chains of `length` steps side by side: step k of chain l is
// value[l] = Step(value[l], text[l][k]). A full set of lanes has a fixed
// trip count, so its values stay in registers.
template <typename Value, typename StepFn>
void RunChains(Value* value, const char* const* text, size_t lanes, size_t length, StepFn step) {
  if (lanes == kLanes) {
    Value v[kLanes];
    for (size_t l = 0; l < kLanes; ++l) v[l] = value[l];
    for (size_t k = 0; k < length; ++k) {
      for (size_t l = 0; l < kLanes; ++l) v[l] = step(v[l], text[l][k]);
    }
    for (size_t l = 0; l < kLanes; ++l) value[l] = v[l];
    return;
  }
  for (size_t k = 0; k < length; ++k) {
    for (size_t l = 0; l < lanes; ++l) value[l] = step(value[l], text[l][k]);
  }
}

// expFreq and sqDev of the records seen more than once (a prefix of the
// ordered list), all of the list's length.
void FillRepeatedPatterns(std::span<PatternNode> records, int length, std::string_view codes,
                          int W, const ProbTable& probTable) {
  const size_t C = static_cast<size_t>(length);
  std::vector<size_t> underflowed;
  for (size_t base = 0; base < records.size(); base += kLanes) {
    const size_t lanes = std::min(kLanes, records.size() - base);
    float e[kLanes] = {};
    const char* text[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) {
      e[l] = static_cast<float>(W);
      text[l] = codes.data() + records[base + l].offset;
    }
    // Expected count under independent codes: W times the code
    // probabilities, rounded to float after every multiplication.
    RunChains(e, text, lanes, C, [&](float v, char code) {
      return static_cast<float>(static_cast<double>(probTable[Slot(code)]) *
                                static_cast<double>(v));
    });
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
  for (size_t i = 0; i < lnProb.size(); ++i) {
    lnProb[i] = probTable[i] > 0 ? std::log(static_cast<double>(probTable[i])) : 0;
  }
  const double lnW = std::log(static_cast<double>(W));
  for (size_t base = 0; base < underflowed.size(); base += kLanes) {
    const size_t lanes = std::min(kLanes, underflowed.size() - base);
    double lnE[kLanes] = {};
    const char* text[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) {
      lnE[l] = lnW;
      text[l] = codes.data() + records[underflowed[base + l]].offset;
    }
    RunChains(lnE, text, lanes, C, [&](double v, char code) { return v + lnProb[Slot(code)]; });
    for (size_t l = 0; l < lanes; ++l) {
      PatternNode& node = records[underflowed[base + l]];
      node.sqDev = DeviationFromLogE(node.count, lnE[l]);
    }
  }
}

}  // namespace

void CalcInitStats(PatternList* list, std::string_view codes, int N, int K, ProbTable* probTable) {
  if (list->length == 1) {
    CalcLengthOne(list, codes, N, K, probTable);
    return;
  }
  const int W = N - list->length + 1;
  const int total = list->count();
  // The records seen more than once come first in the ordered list.
  size_t repeated = 0;
  while (repeated < list->records.size() && list->records[repeated].count != 1) ++repeated;
  FillRepeatedPatterns(std::span(list->records).first(repeated), list->length, codes, W,
                       *probTable);
  // prObs and shan depend on the count alone; most records share a small one.
  constexpr int kCachedCounts = 64;
  std::array<float, kCachedCounts> cachedShan;
  std::array<bool, kCachedCounts> cached{};
  float sumExp = 0;
  bool pooled = false;
  int pos = 0;
  for (PatternNode& node : list->records) {
    ++pos;
    node.prObs = static_cast<float>(static_cast<double>(node.count) / W);
    if (node.count < kCachedCounts) {
      const size_t k = static_cast<size_t>(node.count);
      if (!cached[k]) {
        cachedShan[k] = ShannonTerm(node.prObs);
        cached[k] = true;
      }
      node.shan = cachedShan[k];
    } else {
      node.shan = ShannonTerm(node.prObs);
    }
    if (node.count != 1) {
      sumExp = static_cast<float>(static_cast<double>(sumExp) + node.expFreq);
    } else if (!pooled) {
      // The cell of all patterns seen once: the list is ordered, so they are
      // this record and every one after it.
      const int g = total - pos + 1;
      node.expFreq = static_cast<float>(static_cast<double>(W) - sumExp);
      if (node.expFreq <= 0) {
        // No expected count is left for the cell at float precision.
        node.expFreq = 0;
        node.sqDev = std::numeric_limits<float>::infinity();
      } else {
        node.sqDev = DeviationTerm(g, node.expFreq);
      }
      list->pooledCount = static_cast<float>(g);
      pooled = true;
    } else {
      node.expFreq = 0;
      node.sqDev = 0;
    }
  }
  if (!pooled && list->omittedSingles > 0) {
    // The patterns seen once were left out: their cell as above, held in
    // the list.
    const int g = list->omittedSingles;
    list->singleShan = ShannonTerm(static_cast<float>(1.0 / W));
    list->pooledExpFreq = static_cast<float>(static_cast<double>(W) - sumExp);
    if (list->pooledExpFreq <= 0) {
      list->pooledExpFreq = 0;
      list->pooledSqDev = std::numeric_limits<float>::infinity();
    } else {
      list->pooledSqDev = DeviationTerm(g, list->pooledExpFreq);
    }
    list->pooledCount = static_cast<float>(g);
    pooled = true;
  }
  if (!pooled) list->pooledCount = 1;
}

}  // namespace mirvo
