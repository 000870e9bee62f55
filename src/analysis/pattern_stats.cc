#include "analysis/pattern_stats.h"

#include <cmath>
#include <limits>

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

// Expected count of a pattern under independent codes: W times the code
// probabilities, rounded to float after every multiplication.
float ExpectedCount(std::string_view text, int W, const ProbTable& probTable) {
  float e = static_cast<float>(W);
  for (const char code : text) {
    e = static_cast<float>(static_cast<double>(probTable[Slot(code)]) * static_cast<double>(e));
    if (e == 0) break;  // stays 0 whatever follows
  }
  return e;
}

// The deviation term of a pattern whose float expected count underflowed to
// 0: the same count * ln(count / E), with ln E summed in double instead.
float DeviationFromLogs(int count, std::string_view text, int W, const LogTable& lnProb) {
  double lnE = std::log(static_cast<double>(W));
  for (const char code : text) lnE += lnProb[Slot(code)];
  return static_cast<float>(count * (std::log(static_cast<double>(count)) - lnE));
}

}  // namespace

void CalcInitStats(PatternList* list, std::string_view codes, int N, int K, ProbTable* probTable) {
  if (list->length == 1) {
    CalcLengthOne(list, codes, N, K, probTable);
    return;
  }
  const int W = N - list->length + 1;
  const int total = list->count();
  // prObs and shan depend on the count alone; most records share a small one.
  constexpr int kCachedCounts = 64;
  std::array<float, kCachedCounts> cachedShan;
  std::array<bool, kCachedCounts> cached{};
  LogTable lnProb{};
  bool lnProbFilled = false;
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
      const std::string_view text = list->Text(node, codes);
      node.expFreq = ExpectedCount(text, W, *probTable);
      sumExp = static_cast<float>(static_cast<double>(sumExp) + node.expFreq);
      if (node.expFreq != 0) {
        node.sqDev = DeviationTerm(node.count, node.expFreq);
      } else {
        if (!lnProbFilled) {
          for (size_t i = 0; i < lnProb.size(); ++i) {
            lnProb[i] = (*probTable)[i] > 0 ? std::log(static_cast<double>((*probTable)[i])) : 0;
          }
          lnProbFilled = true;
        }
        node.sqDev = DeviationFromLogs(node.count, text, W, lnProb);
      }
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
  if (!pooled) list->pooledCount = 1;
}

}  // namespace mirvo
