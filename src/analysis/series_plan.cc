#include "analysis/series_plan.h"

#include <algorithm>
#include <future>
#include <limits>
#include <string>
#include <system_error>

#include "analysis/code_unit.h"
#include "analysis/lempel_ziv.h"
#include "analysis/markov_segments.h"
#include "analysis/pattern_stats.h"
#include "analysis/permutation_entropy.h"
#include "analysis/series_analysis.h"
#include "base/error.h"
#include "base/huge_pages.h"
#include "base/on_threads.h"
#include "base/printable.h"
#include "base/random.h"
#include "mirvo/limits.h"

namespace mirvo {

namespace {

// -order fits its chains to the analysis' own counts when it skips at most
// this many codes: each early window left out is looked up one at a time.
constexpr int kMaxSharedSkip = 256;

// The analysis, written once for letters and for the state numbers of a
// series of more states than letters.
template <typename Code>
SeriesResults Analyse(const RunOptions& options, const SeriesInput& in, const SeriesPlan& plan,
                      bool inSeries, PlanListener& listener, std::basic_string_view<Code> codes,
                      const PatternText& patternText) {
  const CodeSequence& seq = in.seq;
  const int N = seq.N();
  const Segments& segments = plan.segments;
  const Limits& limits = plan.limits;
  SeriesResults results;
  // The long arrays of the counting, the parsing and the fits, freed and
  // asked for again length after length, reuse their pages.
  const KeepFreedHugeBlocks keepBlocks;
  // Under -x: the extended rows, filled by the analysis, and the complexity
  // of the whole series.
  std::optional<ExtendedStats>& extended = results.extended;
  // A long series is parsed on a thread of its own while its patterns are
  // counted; the parsing holds its suffix array only once the counting
  // has given back its memory, so that the two peaks do not meet, and
  // sorts beside the counting only what would take long after it (see
  // lempel_ziv.h). (Declared in this order, `counted` goes first when the
  // counting throws, which releases the parsing before it is waited for.)
  std::future<LempelZivComplexity> lempelZiv;
  std::promise<void> counted;
  if (options.extended) {
    extended.emplace();
    if (segments.several()) {
      extended->lempelZiv.computed = false;
      extended->lempelZiv.segmented = true;
    } else if (N >= kLempelZivThreadFrom) {
      try {
        lempelZiv = std::async(
            std::launch::async, [codes, K = seq.K, done = counted.get_future().share()] {
              return CalcLempelZiv<Code>(codes, K, [&done] { done.wait(); });
            });
      } catch (const std::system_error&) {  // no thread to be had
        extended->lempelZiv = CalcLempelZiv<Code>(codes, seq.K);
      }
    } else {
      extended->lempelZiv = CalcLempelZiv<Code>(codes, seq.K);
    }
    if (options.ordinal > 0) {
      std::vector<int64_t> counts;
      for (const TokenState& state : in.tokens) counts.push_back(state.count);
      extended->permutation = CalcPermutationEntropy(counts, options.ordinal,
                                                     std::max(options.delay, 1),
                                                     in.symbolized.possible);
      if (!in.values.amplitudes.empty()) {
        // Each window's pattern by a number of its own, in one table look-up.
        std::vector<typename CodeUnit<Code>::Dense> index(CodeUnit<Code>::kValues);
        const int distinct = IndexCodes<Code>(codes, index.data());
        std::vector<int32_t> patterns(codes.size());
        for (size_t t = 0; t < codes.size(); ++t) {
          patterns[t] = index[CodeUnit<Code>::Value(codes[t])];
        }
        AddWeightedEntropies(in.values.amplitudes, patterns, distinct, options.amplitudeWeight,
                             &*extended->permutation);
      }
    }
  }
  if (N <= 1) {
    results.nothingToDo = true;
    return results;
  }
  listener.Counting(plan);
  // -order fits its chains to the counts of the lengths counted here when
  // these reach far enough and few early windows are left out; else it
  // counts the series again, below.
  const int skip = options.skip.value_or(options.markovOrder);
  const ParameterCount parameterCount =
      options.observedParameters ? ParameterCount::kObserved : ParameterCount::kFull;
  std::optional<MarkovOrderFits<Code>> fits;
  if (options.markovOrder > 0 && N > skip && !segments.several() && skip <= kMaxSharedSkip) {
    fits.emplace(codes, options.markovOrder, skip, parameterCount, 0);
    if (fits->lengths() > limits.c) fits.reset();
  }
  const LengthCounted countedForFits = [&](const PatternList* list, const CompactList* compact) {
    fits->Take(list, compact);
  };
  results.finals = AnalyseSeries<Code>(
      codes, seq.K, limits.c,
      [&](const PatternList& list, const FinalStatsRecord&) {
        if (list.length <= limits.p) listener.Partial(list, patternText);
      },
      extended ? &extended->rows : nullptr, std::max(limits.p, 0), &segments,
      fits ? &countedForFits : nullptr);
  if (lempelZiv.valid()) {
    counted.set_value();
    extended->lempelZiv = lempelZiv.get();
  }
  // The chi-square law of p takes the patterns as independent codes, which
  // overlapping ordinal patterns are not.
  if (extended && options.ordinal > 0) {
    for (ExtendedStatsRecord& row : extended->rows) row.p = row.log10p = std::nullopt;
  }
  if (options.markovOrder > 0 && segments.several()) {
    results.order = SelectMarkovOrderInSegments<Code>(codes, options.markovOrder, skip,
                                                      parameterCount, segments,
                                                      in.segmentGroups);
    if (results.order->observations <= 0) {
      ThrowFatal("Series too short for optional argument " + Mention("-order") + ": ",
                 "no segment holds more than " + Mention("-skip " + std::to_string(skip)) +
                     " codes.");
    }
  } else if (options.markovOrder > 0) {
    if (N <= skip) {
      ThrowFatal("Series too short for optional argument " + Mention("-order") + ": ",
                 "N = " + std::to_string(N) + ", and " +
                     Mention("-order " + std::to_string(options.markovOrder)) + " with " +
                     Mention("-skip " + std::to_string(skip)) + " needs more than " +
                     std::to_string(skip) + " codes.");
    }
    results.order = fits ? fits->Finish()
                         : SelectMarkovOrder<Code>(codes, options.markovOrder, skip,
                                                   parameterCount);
  }
  // The series drawn (surrogates, bootstrap series) are compared with the
  // rows shown, on the threads asked for, each series of many from its own
  // seed, derived from its name.
  std::vector<FinalStatsRecord> shown;
  for (const FinalStatsRecord& r : results.finals) {
    if (FinalRowShown(r, options.cnz)) shown.push_back(r);
  }
  const int threads = options.threads > 0 ? options.threads
                                          : CoresUpTo(std::numeric_limits<unsigned>::max());
  const uint64_t seed = options.seed.value_or(kDefaultSeed);
  const uint64_t own = inSeries ? SeriesSeed(seed, in.name) : seed;
  if (options.shuffles > 0) {
    if (options.keep >= N) {
      ThrowFatal("Series too short for optional argument " + Mention("-keep") + ": ",
                 "N = " + std::to_string(N) + ", and " +
                     Mention("-keep " + std::to_string(options.keep)) + " needs more than " +
                     std::to_string(options.keep) + " codes.");
    }
    results.surrogates =
        options.ordinal > 0
            ? RunOrdinalSurrogates(in.values.coded(), options.ordinal, std::max(options.delay, 1),
                                   shown, options.shuffles, own, threads)
            : RunSurrogates<Code>(codes, seq.K, shown, options.shuffles, own, threads,
                                  options.keep);
  }
  if (options.bootstraps > 0) {
    const int order = options.bootstrapOrder();
    if (order >= N) {
      ThrowFatal("Series too short for optional argument " + Mention("-bootstrap") + ": ",
                 "N = " + std::to_string(N) + ", and a chain of order " + std::to_string(order) +
                     " needs more than " + std::to_string(order) + " codes.");
    }
    results.bootstrap =
        RunChainBootstrap<Code>(codes, seq.K, shown, options.bootstraps, own, threads, order);
  }
  return results;
}

}  // namespace

Limits SettleLimits(const RunOptions& options, int N) {
  const int half = N / 2;
  Limits limits{options.numcvalues, options.numpartials};
  if (limits.p == 0 || limits.p > half) limits.p = half;
  // A negative c is taken as not given: no list could be analysed with it.
  if (options.cnz || limits.c > half || limits.c <= 0) limits.c = half;
  // Only c lists exist: a default p above a smaller c comes down to c, so
  // that the announced limit is the one the report keeps.
  if (limits.p > limits.c) limits.p = limits.c;
  return limits;
}

SeriesPlan PlanSeries(const RunOptions& options, const SeriesInput& in) {
  const CodeSequence& seq = in.seq;
  const int N = seq.N();
  SeriesPlan plan;
  plan.segments = Segments(in.segments.empty() ? std::vector<int64_t>{N} : in.segments);
  Limits& limits = plan.limits;
  limits = SettleLimits(options, N);
  if (plan.segments.several()) {
    // A length longer than every segment has no window.
    int64_t longest = 0;
    for (const int64_t n : plan.segments.lengths()) longest = std::max(longest, n);
    limits.c = static_cast<int>(std::min<int64_t>(limits.c, longest));
    limits.p = std::min(limits.p, limits.c);
    // The surrogates shuffle one series; the chains of -order are fitted
    // to every segment's observations (markov_segments.h).
    if (options.shuffles > 0 || options.bootstraps > 0) {
      ThrowFatal("Optional argument " + Mention(options.shuffles > 0 ? "-shuffle" : "-bootstrap") +
                     " needs a series of one segment: ",
                 Printable(in.name.empty() ? options.dataFile : in.name) + " has " +
                     std::to_string(plan.segments.size()) + ".");
    }
  }
  // Past the longest series of the default report, c = N / 2 would print a
  // table of every pattern up to half the series: without -c the lengths
  // stop where nothing new comes, and partial tables need -p.
  plan.longDefaults = N > kMaxListLength && options.numcvalues <= 0 && !options.cnz;
  if (plan.longDefaults) {
    limits.c = seq.manyStates ? FirstLengthSeenOnce(seq.StatesView(), limits.c, &plan.segments)
                              : FirstLengthSeenOnce(seq.View(), limits.c, &plan.segments);
    limits.p = options.numpartials == 0 ? 0 : std::min(limits.p, limits.c);
  }
  return plan;
}

SeriesResults AnalysePlanned(const RunOptions& options, const SeriesInput& in,
                             const SeriesPlan& plan, bool inSeries, PlanListener& listener) {
  const CodeSequence& seq = in.seq;
  // Machine-readable results carry the double value of every statistic;
  // only the text report keeps the single-precision tables.
  const ScopedWideStats wide(options.machineValues());
  if (seq.manyStates) {
    std::vector<std::string> own;
    if (in.stateNames == nullptr) {
      own.reserve(in.tokens.size());
      for (const TokenState& state : in.tokens) own.push_back(state.token);
    }
    return Analyse(options, in, plan, inSeries, listener, seq.StatesView(),
                   PatternText(seq.StatesView(), in.stateNames ? in.stateNames.get() : &own));
  }
  return Analyse(options, in, plan, inSeries, listener, seq.View(), PatternText(seq.View()));
}

}  // namespace mirvo
