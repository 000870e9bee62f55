/*
 * Runs a series held in memory and hands the results back as text, as records or as pattern
 * counts. Option words go through RunWords, which rebuilds a command line for the driver. Both
 * RunToRecords overloads go through Recorded, whose factory copies the facts of the run and then
 * supplies a RecordingReport to collect the tables. RecordsFromCounts and CountOnMemory work on
 * PatternCounts instead and turn the exceptions they catch into status 1 and a message.
 */
#include "run/library.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/output.h"
#include "report/stats_report.h"
#include "run/driver.h"

namespace mirvo {

namespace {

// Runs "mirvo NAME ARGS..." over `data` on this thread, with `cancel` as its
// token; the results go to `out` and `err`, or to the writer `factory`
// makes.
int RunWords(const std::vector<std::string>& args, std::string_view data, const std::string& name,
             const CancelToken* cancel, Output& out, Output& err,
             const ReportFactory* factory = nullptr) {
  const ScopedCancelToken scoped(cancel);
  std::vector<const char*> argv;
  // The extra three are the program name, the series name and the closing null: two option words
  // give five pointers and an argument count of 4. The pointers borrow from `args` and `name`,
  // which must stay unchanged during the run.
  argv.reserve(args.size() + 3);
  argv.push_back("mirvo");
  argv.push_back(name.c_str());
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return RunMirvoOnMemory(static_cast<int>(argv.size() - 1), argv.data(), data, out, err,
                          factory);
}

}  // namespace

LibraryRun RunOnMemory(const std::vector<std::string>& args, std::string_view data,
                       const std::string& name, const CancelToken* cancel) {
  Output out;
  Output err;
  LibraryRun run;
  run.status = RunWords(args, data, name, cancel, out, err);
  run.out = out.text();
  run.err = err.text();
  return run;
}

namespace {

// Keeps what a report would write.
class RecordingReport : public ReportWriter {
 public:
  explicit RecordingReport(LibraryRecords* records) : records_(records) {}
  void Partial(const PatternList& list, const PatternText& text) override {
    LibraryRecords::Partial table;
    table.C = list.length;
    table.wide = list.wide;
    table.cellLimit = list.cellLimit();
    table.records.assign(list.records.begin(), list.records.end());
    table.texts.reserve(list.records.size());
    // A record holds just an offset into `text`, so the pattern's characters are copied out here,
    // one string per record in the same order.
    for (const PatternNode& node : list.records) table.texts.emplace_back(text.Of(node.offset, list.length));
    records_->partials.push_back(std::move(table));
  }
  void Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
             const FinalExtras& extras) override {
    records_->analysed = true;
    for (size_t i = 0; i < finals.size(); ++i) {
      // A hidden row is left out of both lists, which keeps `finals` and `extended` parallel. The
      // extended row is looked up by the source index `i`: if row 1 of three is hidden, entry 1 of
      // both lists comes from row 2.
      if (!FinalRowShown(finals[i], cnz)) continue;
      records_->finals.push_back(finals[i]);
      if (extras.extended) records_->extended.push_back(extras.extended->rows.at(i));
    }
    Extras(extras);
  }
  // `analysed` stays false here, though the extras are still kept.
  void NothingToDo(const FinalExtras& extras) override { Extras(extras); }

 private:
  void Extras(const FinalExtras& extras) {
    if (extras.extended) {
      records_->lempelZiv = extras.extended->lempelZiv;
      records_->permutation = extras.extended->permutation;
    }
    if (extras.order) records_->order = *extras.order;
    if (extras.surrogates) records_->surrogates = *extras.surrogates;
    if (extras.bootstrap) records_->bootstrap = *extras.bootstrap;
  }

  LibraryRecords* records_;
};

}  // namespace

namespace {

// The records of a run that `run` makes, given the factory of the writer
// that keeps them.
template <typename Call>
LibraryRecords Recorded(Call run) {
  LibraryRecords records;
  RecordingReport report(&records);
  const ReportFactory factory = [&](const RunInfo& info) -> ReportWriter* {
    records.N = info.N;
    records.K = info.K;
    records.c = info.c;
    records.p = info.p;
    records.tokens.assign(info.tokens.begin(), info.tokens.end());
    // Outside these options both fields stay unset, so a caller can tell "not asked for" from a
    // count of zero.
    if (info.options.splitMissing || !info.options.na.empty()) {
      records.missing = info.missing;
      records.segments = info.segments;
    }
    records.letters.clear();
    std::array<int64_t, 256> count{};
    // The first pass lists a letter when its count is still zero, and the second fills in the
    // totals: "abca" gives a 2, b 1, c 1. The cast to unsigned char keeps bytes above 127 from
    // becoming negative indexes.
    for (const char ch : info.letters) {
      if (count[static_cast<unsigned char>(ch)]++ == 0) records.letters.emplace_back(ch, 0);
    }
    for (auto& [ch, n] : records.letters) n = count[static_cast<unsigned char>(ch)];
    records.aggregated = info.aggregated;
    records.nLines = info.nLines;
    for (const LineNode& node : info.lines) {
      records.lines.push_back({std::string(node.text), node.code, node.count});
    }
    if (info.entropy && info.entropy->H_ks) records.H_ks = *info.entropy->H_ks;
    // The report is a local of Recorded and writes into its `records`, so the pointer is good just
    // for the duration of `run`.
    return &report;
  };
  Output out = Output::Discarding();
  Output err;
  records.status = run(out, err, &factory);
  records.err = err.text();
  return records;
}

}  // namespace

LibraryRecords RunToRecords(const std::vector<std::string>& args, std::string_view data,
                            const std::string& name, const CancelToken* cancel) {
  return Recorded([&](Output& out, Output& err, const ReportFactory* factory) {
    return RunWords(args, data, name, cancel, out, err, factory);
  });
}

LibraryRecords RunToRecords(const RunOptions& options, std::string_view data,
                            const CancelToken* cancel) {
  return Recorded([&](Output& out, Output& err, const ReportFactory* factory) {
    // RunWords sets the token for the other overload; this path calls the driver directly and has
    // to set it itself.
    const ScopedCancelToken scoped(cancel);
    return RunOptionsOnMemory(options, data, out, err, factory);
  });
}

LibraryRecords RecordsFromCounts(const PatternCounts& counts,
                                 const std::vector<int64_t>& segmentLengths) {
  LibraryRecords records;
  const Segments segments(segmentLengths);
  // The total is 64 bits wide and N is an int, so a larger total is capped at INT32_MAX instead of
  // wrapping.
  records.N = static_cast<int>(std::min<int64_t>(segments.codes(), INT32_MAX));
  records.c = counts.c();
  try {
    // Final comes first in the block: if it throws, `finals` is empty, K is 0 and `analysed` is
    // false, while N and c keep their values.
    records.finals = counts.Final(segments);
    records.K = counts.lengths().empty() ? 0 : static_cast<int>(counts.lengths()[0].size());
    records.analysed = true;
  } catch (const std::invalid_argument& e) {
    records.status = 1;
    records.err = e.what();
  }
  return records;
}

LibraryCounts CountOnMemory(const RunOptions& options, std::string_view data, int c,
                            FirstWindow at, int64_t own) {
  LibraryCounts result;
  SeriesInput in;
  Output err;
  result.status = ReadOptionsOnMemory(options, data, err, &in);
  // Taken before the status is checked, so that warnings of a successful read reach the caller
  // too.
  result.err = err.text();
  if (result.status != 0) return result;
  try {
    result.missing = in.missing;
    // Dense state numbers in order of first appearance, and their names.
    const CodeSequence& seq = in.seq;
    std::u16string states;
    if (seq.manyStates) {
      states = seq.states;
      for (int s = 0; s < seq.K; ++s) {
        result.states.push_back(in.stateNames ? (*in.stateNames)[static_cast<size_t>(s)]
                                              : in.tokens.at(static_cast<size_t>(s)).token);
      }
    } else {
      std::array<int, 256> number;
      number.fill(-1);
      states.resize(seq.codes.size());
      // A byte gets the next free number when it is first met, -1 marking those not yet seen: the
      // codes "baab" become 0, 1, 1, 0 with the names b, a. The label search runs once per
      // distinct byte.
      for (size_t i = 0; i < seq.codes.size(); ++i) {
        const auto ch = static_cast<unsigned char>(seq.codes[i]);
        if (number[ch] < 0) {
          number[ch] = static_cast<int>(result.states.size());
          std::string name(1, static_cast<char>(ch));
          for (const TokenState& token : in.tokens) {
            if (in.labelled && token.code == static_cast<char>(ch)) name = token.token;
          }
          result.states.push_back(name);
        }
        states[i] = static_cast<char16_t>(number[ch]);
      }
    }
    const int K = static_cast<int>(result.states.size());
    std::vector<int64_t> lengths = in.segments;
    if (lengths.empty()) lengths.push_back(static_cast<int64_t>(states.size()));
    std::vector<PatternCounts> parts;
    std::string narrow;
    int64_t base = 0;
    for (const int64_t length : lengths) {
      // `own` counts codes from the start of the whole series, so it is cut down to this segment's
      // share. With two segments of 5 codes and `own` 7 the shares are 5 and 2; with `own` 3 they
      // are 3 and 0.
      const int64_t segmentOwn = own < 0 ? -1 : std::clamp<int64_t>(own - base, 0, length);
      // Shifted by the segment's start, so that window positions refer to the whole series and not
      // to the segment.
      const FirstWindow first{at.part, at.offset + static_cast<uint64_t>(base)};
      const std::u16string_view segment =
          std::u16string_view(states).substr(static_cast<size_t>(base), static_cast<size_t>(length));
      if (K <= 256) {
        // One byte a code where the states fit: the class counter's table
        // is indexed by byte.
        narrow.assign(segment.begin(), segment.end());
        parts.push_back(PatternCounts::OfSegment<char>(narrow, K, c, first, segmentOwn));
      } else {
        parts.push_back(PatternCounts::OfSegment<char16_t>(segment, K, c, first, segmentOwn));
      }
      result.segments.push_back(segmentOwn < 0 ? length : segmentOwn);
      base += length;
    }
    result.counts = parts.empty() ? PatternCounts(c) : PatternCounts::AddAll(std::move(parts));
  } catch (const std::invalid_argument& e) {
    // States and segments gathered before the failure stay in the result, so callers must go by
    // the status. The message replaces warnings kept from the read.
    result.status = 1;
    result.err = e.what();
  } catch (const std::bad_alloc&) {
    result.status = 1;
    result.err = "malloc out memory in CountPatterns.";
  }
  return result;
}

}  // namespace mirvo
