// The analysis of one series as a run asks for it: which lengths to count
// and print, the final rows, and the extras beside them (-x's rows and the
// complexity, -ordinal's entropies, -order's chains, -shuffle's surrogate
// tests). Every front door runs a series through here; the report is its
// caller's.
#ifndef MIRVO_ANALYSIS_SERIES_PLAN_H_
#define MIRVO_ANALYSIS_SERIES_PLAN_H_

#include <optional>
#include <vector>

#include "analysis/extended_stats.h"
#include "analysis/final_stats.h"
#include "analysis/markov_order.h"
#include "analysis/pattern_list.h"
#include "analysis/segments.h"
#include "analysis/chain_bootstrap.h"
#include "analysis/surrogates.h"
#include "input/series_source.h"
#include "mirvo/options.h"

namespace mirvo {

// The limits c and p as the run settles them from the options and N.
struct Limits {
  int c = 0;
  int p = 0;
  bool operator==(const Limits&) const = default;
};
Limits SettleLimits(const RunOptions& options, int N);

// What is to be done with a series, known before any counting.
struct SeriesPlan {
  Segments segments;
  Limits limits;
  // Past the longest series of the default report, without -c: c is the
  // first length whose every pattern is seen once, and partial tables
  // need -p.
  bool longDefaults = false;
};

// Settles the plan; a request the series cannot meet (-order or -shuffle
// over several segments) is fatal.
SeriesPlan PlanSeries(const RunOptions& options, const SeriesInput& in);

// Where the analysis says how it goes and hands out the partial tables.
class PlanListener {
 public:
  virtual ~PlanListener() = default;
  // The counting is about to start (not called when N <= 1).
  virtual void Counting(const SeriesPlan&) {}
  // The partial table of each C = 1 .. p, in order, as it is counted.
  virtual void Partial(const PatternList&, const PatternText&) {}
};

struct SeriesResults {
  // N <= 1: no length to analyse (the extras of the series alone are
  // there: the complexity, the permutation entropy).
  bool nothingToDo = false;
  std::vector<FinalStatsRecord> finals;
  std::optional<ExtendedStats> extended;
  std::optional<MarkovOrderSelection> order;
  std::optional<SurrogateTests> surrogates;
  std::optional<BootstrapLimits> bootstrap;
};

// Runs the plan. `inSeries`: one of many, whose surrogates draw from a
// seed of its own, derived from its name.
SeriesResults AnalysePlanned(const RunOptions& options, const SeriesInput& in,
                             const SeriesPlan& plan, bool inSeries, PlanListener& listener);

}  // namespace mirvo

#endif  // MIRVO_ANALYSIS_SERIES_PLAN_H_
