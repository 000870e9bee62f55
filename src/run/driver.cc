#include "run/driver.h"

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "analysis/line_entropy.h"
#include "analysis/series_plan.h"
#include "analysis/transfer_entropy.h"
#include "base/ascii.h"
#include "base/on_threads.h"
#include "base/cancel.h"
#include "base/error.h"
#include "base/printable.h"
#include "base/progress.h"
#include "input/aggregated_data.h"
#include "input/data_file.h"
#include "input/series_source.h"
#include "mirvo/limits.h"
#include "mirvo/version.h"
#include "report/aggregation_report.h"
#include "report/coupling_report.h"
#include "report/html_report.h"
#include "report/many_series_report.h"
#include "report/report_writer.h"
#include "report/token_report.h"
#include "run/command_line.h"
#include "run/error_message.h"
#include "run/option_rules.h"
#include "run/progress_line.h"
#include "run/read_progress.h"
#include "run/run_lines.h"

namespace mirvo {

namespace {

// Reads and codes the lines and prints the aggregation table. Returns the
// line entropy under -Ae.
std::optional<LineEntropy> RunAggregatedBranch(const RunOptions& options, DataFile& file,
                                               AggregatedData* data, CodeSequence* seq,
                                               Output& out) {
  WriteModeLines(options, out);
  out.Write("AGGR-MIRVO: Collecting and aggregating lines from file...\n");
  GetAggregatedData(file, options, data, seq);
  if (options.Az) {
    out.Printf(
        "AGGR-MIRVO: The number of lines is %d and number of aggregated codes including 'z' "
        "is %d.\n",
        data->nLines, seq->K);
  } else {
    out.Printf("AGGR-MIRVO: The number of lines is %d and number of aggregated codes is %d.\n",
               data->nLines, seq->K);
  }
  std::optional<LineEntropy> entropy;
  if (options.Ae) entropy = CalcLineEntropy(data->lines.nodes(), data->nLines);
  WriteAggregatedCodes(data->lines.nodes(), data->nLines, entropy ? &*entropy : nullptr, out);
  return entropy;
}

void OpenDataFile(const std::string& name, const std::string_view* memory, DataFile* file) {
  if (memory) {
    file->UseMemory(*memory, name);
    return;
  }
  const bool opened = name == "-" ? file->Adopt(::dup(STDIN_FILENO), name) : file->Open(name);
  if (!opened) ThrowFatal("Data file not found: ", NotOpenedDetail(name, *file), true);
}

// How a series' results are written: the writers that outlive one series
// (the CSV table of many) and where the series stands among them.
struct ReportPlace {
  const ReportFactory* factory = nullptr;
  CsvReport* csv = nullptr;
  bool inSeries = false;
  bool last = true;  // the exit banner follows its report
  HtmlFile* html = nullptr;  // -html's page
  // Aggregated mode only.
  const AggregatedData* aggregated = nullptr;
  std::optional<LineEntropy> entropy;
};

// The progress lines of a series' counting and its partial tables, as the
// analysis hands them out.
class ReportListener : public PlanListener {
 public:
  ReportListener(const RunOptions& options, ReportWriter* report, Output& progress)
      : options_(options), report_(report), progress_(progress) {}

  void Counting(const SeriesPlan& plan) override {
    progress_.Printf(
        "MIRVO: Patterns will be analyzed up to c = %d and partial statistics will be printed "
        "up until c = %d.\n",
        plan.limits.c, plan.limits.p);
    if (options_.cnz) {
      progress_.Write("MIRVO: Only non-zero trace lines will be printed in final statistics.\n");
    }
    if (plan.longDefaults) {
      progress_.Printf(
          "MIRVO: Past %d codes without -c, c is the first length whose every pattern is seen "
          "once,\n       and partial tables print only with -p.\n",
          kMaxListLength);
    }
    WriteProgress(plan.limits.c, progress_);
    // Let a watching user see the progress before the long part of the run.
    progress_.Flush();
  }
  void Partial(const PatternList& list, const PatternText& text) override {
    report_->Partial(list, text);
  }

 private:
  const RunOptions& options_;
  ReportWriter* report_;
  Output& progress_;
};

// The warning for labels that look like measured values, each distinct
// number one state.
void WarnNumericStates(const RunOptions& options, const SeriesInput& in, std::string* warning) {
  if (!in.seq.manyStates || options.measured()) return;
  // Labels past the letters are fine (words, k-mers, pages), numbers that
  // each became a state are usually measured values.
  std::string names;
  for (size_t i = 0; i < in.tokens.size() && i < 64; ++i) names += in.tokens[i].token + " ";
  if (LooksNumeric(names)) {
    *warning = "MIRVO warning: the " + std::to_string(in.seq.K) +
               " states look like measured values, each distinct number one state; turn "
               "them into states with " + Mention("-ordinal M") + " or " + Mention("-bins N") + ".\n";
  }
}

// Analyses one series and writes its report.
int AnalyseAndReport(const RunOptions& options, const SeriesInput& in, const ReportPlace& place,
                     Output& out, Output& progress, std::string* warning) {
  WarnNumericStates(options, in, warning);
  const SeriesPlan plan = PlanSeries(options, in);
  RunInfo info;
  info.dataFile = in.file.empty() ? options.dataFile : in.file;
  info.N = in.seq.N();
  info.K = in.seq.K;
  info.c = plan.limits.c;
  info.p = plan.limits.p;
  info.options = options;
  info.aggregated = options.aggregated();
  if (place.aggregated != nullptr) {
    info.lines = place.aggregated->lines.nodes();
    info.nLines = place.aggregated->nLines;
  }
  info.entropy = place.entropy;
  info.tokens = in.tokens;
  info.labelled = in.labelled;
  info.missing = in.missing;
  if (!in.seq.manyStates) info.letters = in.seq.View();
  info.inSeries = place.inSeries;
  info.series = in.name;
  info.segments = static_cast<int64_t>(plan.segments.size());
  info.dropped = in.dropped;
  TextReport text(out);
  std::optional<JsonReport> json;
  ReportWriter* report = &text;
  if (options.csv) report = place.csv;
  if (options.json) report = &json.emplace(out, info);
  if (place.factory != nullptr) report = (*place.factory)(info);
  std::optional<HtmlReport> html;
  if (place.html != nullptr) report = &html.emplace(report, info, place.html);

  progress.Printf("MIRVO: The list length is %d, and the number of distinct values is %d.\n",
                  info.N, info.K);
  ReportListener listener(options, report, progress);
  const SeriesResults results = AnalysePlanned(options, in, plan, place.inSeries, listener);
  FinalExtras extras;
  if (results.extended) extras.extended = &*results.extended;
  if (results.nothingToDo) {
    progress.Printf("MIRVO: With list length = %d, nothing to do...\n", info.N);
    report->NothingToDo(extras);
  } else {
    extras.ordinal = options.ordinal > 0;
    if (results.order) extras.order = &*results.order;
    if (results.surrogates) extras.surrogates = &*results.surrogates;
    if (results.bootstrap) extras.bootstrap = &*results.bootstrap;
    report->Final(results.finals, options.cnz, extras);
  }
  if (place.last) progress.Write(ExitBanner());
  return 0;
}

// -te and -mi: the transfer entropy and the lagged mutual information of
// two columns (and a third given), over the series of -by pooled.
int RunCoupled(const RunOptions& options, DataFile& file, Output& out, Output& progress,
               std::string* warning) {
  ReadProgress notes(options, progress, warning);
  const CoupledInput in = ReadCoupled(options, file, notes);
  progress.Printf("MIRVO: %lld records in %zu series%s.\n", static_cast<long long>(in.records),
                  in.groups,
                  in.dropped > 0 ? (", " + std::to_string(in.dropped) + " with a field missing dropped").c_str()
                                 : "");
  CouplingResults results;
  results.input = &in;
  if (!options.transferSource.empty()) {
    const int threads = options.threads > 0 ? options.threads
                                            : CoresUpTo(std::numeric_limits<unsigned>::max());
    results.transfer = TransferEntropyWithSurrogates(
        in.series, std::max(options.history, 1), options.shuffles, options.keepGiven ? options.keep : 1,
        options.seed.value_or(kDefaultSeed), threads);
  }
  if (!options.mutualOther.empty()) {
    results.mutual = LaggedMutualInformation(in.mutual, std::max(options.lags, 0));
  }
  if (options.json) {
    WriteCouplingJson(results, options.dataFile, out);
  } else if (options.csv) {
    WriteCouplingCsv(results, out);
  } else {
    WriteCouplingText(results, out);
    progress.Write(ExitBanner());
  }
  return 0;
}

// Series i of many, read now where it is a listed file, after its heading
// and with what is said of it (a record's segments, a group's states) on
// `lines`.
SeriesInput TakeSeries(const RunOptions& options, ManySeries& series, size_t i, Output& lines) {
  lines.Printf("\nMIRVO: Series %zu of %zu: %s\n", i + 1, series.size(),
               Printable(series.Name(i)).c_str());
  SeriesInput in = series.Take(i);
  if (options.fasta) {
    lines.Printf("MIRVO: %lld segment%s, %lld byte%s dropped.\n",
                 static_cast<long long>(in.segments.size()), in.segments.size() == 1 ? "" : "s",
                 static_cast<long long>(in.dropped), in.dropped == 1 ? "" : "s");
  } else if (!options.by.empty()) {
    WriteTokenTable(in.tokens, in.seq.N(), lines);
  }
  return in;
}

// The most series a thread takes at a time (fewer when fewer wait).
constexpr size_t kManySeriesBatch = 16;

// The threads that analyse the series of a run side by side: -threads, or
// one per core, at most one per series.
int ManyThreads(const RunOptions& options, size_t count) {
  const int cores = options.threads > 0 ? options.threads
                                        : CoresUpTo(std::numeric_limits<unsigned>::max());
  return static_cast<int>(std::min<size_t>(static_cast<size_t>(cores), std::max<size_t>(count, 1)));
}

// The series of a run analysed on `threads` threads, each series' lines and
// report written into a buffer of its own and the buffers written in
// series order, so that the output is the one of the series analysed one
// after the other. The series are read here, in turn, with at most twice
// `threads` of them read and not yet written; an error of series i ends
// the run after the series before it are written, as it would in turn.
void RunManyOnThreads(const RunOptions& options, ManySeries& series, ReadProgress& notes,
                      int threads, ManySeriesReport& many, Output& out, Output& progress,
                      std::string* warning) {
  const bool machine = &progress != &out;
  // Each series' own surrogates and bootstrap run on its thread: their
  // results do not depend on the threads.
  RunOptions each = options;
  each.threads = 1;
  const size_t count = series.size();
  struct Slot {
    Output text;
    std::string warning;
    SeriesInput in;
    std::exception_ptr error;
    bool unread = false;  // the error came while it was read
    bool done = false;
  };
  std::vector<std::unique_ptr<Slot>> slots(count);
  std::mutex mutex;
  // Workers wait for series to take; this thread for the one to write next.
  std::condition_variable queuedMore, slotDone;
  std::vector<size_t> queue;  // series read and waiting for a thread
  size_t queued = 0;          // the next of `queue` to take
  bool stop = false;
  // This thread waits for a series to be done: only then is it woken.
  bool mainWaits = false;
  const CancelToken* cancel = tCancelToken;
  const auto work = [&]() {
    const ScopedCancelToken scoped(cancel);
    std::vector<size_t> taken;
    for (;;) {
      {
        // A few series at a time, in order: short series cost less than
        // the hand-over of each.
        std::unique_lock<std::mutex> lock(mutex);
        queuedMore.wait(lock, [&] { return stop || queued < queue.size(); });
        if (queued == queue.size()) return;
        const size_t batch = std::max<size_t>(1, std::min<size_t>(kManySeriesBatch,
                                                                  (queue.size() - queued) / static_cast<size_t>(threads)));
        taken.assign(queue.begin() + static_cast<long>(queued),
                     queue.begin() + static_cast<long>(queued + batch));
        queued += batch;
      }
      for (const size_t i : taken) {
      Slot& slot = *slots[i];
      try {
        Output discarded = Output::Discarding();
        ReportPlace place;
        CsvReport csv(slot.text);
        csv.SetSeries(slot.in.name);
        if (i > 0) csv.HeadWritten();
        place.csv = &csv;
        place.inSeries = true;
        place.last = i + 1 == count;
        AnalyseAndReport(each, slot.in, place, slot.text, machine ? discarded : slot.text,
                         &slot.warning);
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.in = SeriesInput();
      bool wake;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        slot.done = true;
        wake = mainWaits;
      }
      if (wake) slotDone.notify_one();
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // A thread the system refuses is one fewer; with none, this thread
    // analyses each series as it reads it (below).
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  const bool alone = workers.empty();
  const auto finish = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    queuedMore.notify_all();
    for (std::thread& w : workers) w.join();
  };
  ProgressMeter* meter = tProgress;
  size_t written = 0;
  std::exception_ptr failed;
  // Writes the series done in order; false once one failed.
  const auto writeDone = [&](bool wait) {
    while (written < count) {
      Slot* slot = slots[written].get();
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (wait && !slot->done) {
          // The series queued and not yet taken go to the workers first.
          queuedMore.notify_all();
          mainWaits = true;
          slotDone.wait(lock, [&] { return slot->done; });
          mainWaits = false;
        }
        if (slot == nullptr || !slot->done) return true;
      }
      // A series that could not be read ends the run before its place in
      // the framing is written.
      if (!slot->unread) many.Series(written, series.Name(written));
      out.Write(slot->text.text());
      if (!slot->warning.empty()) *warning = slot->warning;
      if (slot->error) {
        failed = slot->error;
        return false;
      }
      slots[written].reset();
      ++written;
      if (meter != nullptr) meter->Step();
      if (wait) return true;
    }
    return true;
  };
  try {
    for (size_t i = 0; i < count && !failed; ++i) {
      // A manifest's files are read as they come: at most twice the threads
      // of them ahead of what is written. The records and groups of one
      // file are in memory already, and go ahead by more.
      const size_t ahead = static_cast<size_t>(threads) * (options.manifest ? 2 : kManySeriesBatch * 4);
      while (i >= written + ahead) {
        if (!writeDone(true)) break;
      }
      if (failed) break;
      auto slot = std::make_unique<Slot>();
      // What reading says of the series comes before its report.
      Output discarded = Output::Discarding();
      Output& lines = machine ? discarded : slot->text;
      notes.Redirect(lines, &slot->warning);
      try {
        slot->in = TakeSeries(options, series, i, lines);
      } catch (...) {
        slot->error = std::current_exception();
        slot->unread = true;
        slot->done = true;
      }
      const bool read = !slot->done;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        slots[i] = std::move(slot);
        if (read) queue.push_back(i);
        // Woken a batch at a time, and whenever this thread waits.
        if (read && (queue.size() - queued) % kManySeriesBatch == 0) queuedMore.notify_one();
      }
      if (alone && read) {
        // Takes the series just queued, analyses it and returns once the
        // queue is empty and stop is set; until then it waits, so stop
        // is set for this one call and cleared after.
        {
          const std::lock_guard<std::mutex> lock(mutex);
          stop = true;
        }
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        stop = false;
      }
      if (!writeDone(false)) break;
    }
    while (!failed && writeDone(true) && written < count) {
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (failed) std::rethrow_exception(failed);
  if (count == 0) progress.Write(ExitBanner());
  many.End(count);
}

// -fasta, -by and -manifest: one report per series, or one of them pooled.
int RunMany(const RunOptions& options, DataFile& file, HtmlFile* html,
            const ReportFactory* factory, Output& out, Output& progress, std::string* warning) {
  ReadProgress notes(options, progress, warning);
  ManySeries series(options, file, notes);
  if (options.manifest) {
    if (html != nullptr) {
      for (const std::string& path : series.paths()) html->RefuseInput(path);
    }
    progress.Printf("MIRVO: %zu data file%s listed.\n", series.size(),
                    series.size() == 1 ? "" : "s");
  }
  if (options.pool) {
    const SeriesInput pooled = series.Pool();
    progress.Printf("MIRVO: The series pooled into one of %lld segment%s.\n",
                    static_cast<long long>(pooled.segments.size()),
                    pooled.segments.size() == 1 ? "" : "s");
    if (pooled.labelled) WriteTokenTable(pooled.tokens, pooled.seq.N(), progress);
    CsvReport csv(out);
    ReportPlace place;
    place.factory = factory;
    place.csv = &csv;
    place.html = html;
    return AnalyseAndReport(options, pooled, place, out, progress, warning);
  }
  const size_t count = series.size();
  BeginProgress("series", static_cast<int64_t>(count));
  ProgressMeter* meter = tProgress;
  ManySeriesReport many(options, out, factory == nullptr);
  // A caller's writer keeps one series' records at a time: those go in turn.
  const int threads = factory == nullptr ? ManyThreads(options, count) : 1;
  if (threads > 1) {
    RunManyOnThreads(options, series, notes, threads, many, out, progress, warning);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    // What a series holds is given back before the next is read.
    const SeriesInput in = TakeSeries(options, series, i, progress);
    many.Series(i, in.name);
    ReportPlace place;
    place.factory = factory;
    place.csv = &many.csv();
    place.inSeries = true;
    place.last = i + 1 == count;
    {
      // A series' own lengths say nothing; each series done is a step.
      const ScopedProgress quiet(nullptr);
      AnalyseAndReport(options, in, place, out, progress, warning);
    }
    if (meter != nullptr) meter->Step();
  }
  if (count == 0) progress.Write(ExitBanner());
  many.End(count);
  return 0;
}

// "-@": as text on standard output; under -json as a JSON document there;
// under -csv, which has no place for it, as text on standard error.
void AnswerNotice(const CommandLine& commandLine, Output& out, Output& err) {
  if (commandLine.jsonSeen) {
    WriteJsonNotice(out);
  } else {
    WriteNotice(*commandLine.noticeLead, commandLine.machineOutput ? err : out);
  }
}

int RunOpened(const RunOptions& options, DataFile& file, bool inProcess, Output& out,
              std::string* warning, const ReportFactory* factory);

int Run(int argc, const char* const* argv, const std::string_view* memory, Output& out,
        Output& err, std::string* warning, const ReportFactory* factory) {
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.help || commandLine.version) {
    if (commandLine.help) {
      out.Write(HelpText());
    } else {
      out.Write("mirvo ");
      out.Write(kVersion);
      out.Char('\n');
    }
    return 0;
  }
  // Under -csv and -json standard output carries the table or document only.
  if (!commandLine.machineOutput) WriteEntryBanner(out);
  if (!commandLine.namesDataFile) {
    if (commandLine.error) throw *commandLine.error;
    AnswerNotice(commandLine, out, err);
    return 0;
  }
  const RunOptions& options = commandLine.options;
  DataFile file;
  OpenDataFile(options.dataFile, memory, &file);
  if (commandLine.error) throw *commandLine.error;
  if (commandLine.noticeLead) {
    AnswerNotice(commandLine, out, err);
    return 0;
  }
  return RunOpened(options, file, memory != nullptr, out, warning, factory);
}

int RunOpened(const RunOptions& options, DataFile& file, bool inProcess, Output& out,
              std::string* warning, const ReportFactory* factory) {
  const bool machine = options.csv || options.json || factory != nullptr;
  Output discarded = Output::Discarding();
  Output& progress = machine ? discarded : out;
  // The program's own run on a terminal shows how far long work has come;
  // a run inside a process (the library) leaves that to its caller.
  ProgressMeter meter;
  const ScopedProgress watched(!inProcess ? &meter : tProgress);
  const TerminalProgress line(&meter, !inProcess && TerminalProgress::Wanted(machine));
  // The page's file is settled before anything is read.
  std::optional<HtmlFile> html;
  if (!options.html.empty()) {
    html.emplace(options.html);
    html->RefuseInput(file.descriptor());
  }
  HtmlFile* page = html ? &*html : nullptr;
  if (options.coupled()) return RunCoupled(options, file, out, progress, warning);
  if (options.manySeries()) return RunMany(options, file, page, factory, out, progress, warning);
  SeriesInput in;
  AggregatedData aggregated;
  ReportPlace place;
  if (options.aggregated()) {
    place.entropy = RunAggregatedBranch(options, file, &aggregated, &in.seq, progress);
    if (options.Ao) {
      progress.Write("AGGR-MIRVO: Skipping call to simple MIRVO routine...\n");
      progress.Write(ExitBanner());
      return 0;
    }
    if (options.Az) {
      progress.Write(
          "AGGR-MIRVO: Events in aggregated category 'z' are treated as one system state.\n");
    }
    progress.Write("AGGR-MIRVO: Calling simple MIRVO routine...\n\n");
  } else {
    ReadProgress notes(options, progress, warning);
    ReadSeries(options, file, &in, notes);
  }
  CsvReport csv(out);
  place.factory = factory;
  place.csv = &csv;
  place.html = page;
  place.aggregated = &aggregated;
  return AnalyseAndReport(options, in, place, out, progress, warning);
}

int ReportFatal(const FatalError& error, Output& out, Output& err) {
  // What was written before the error stays written and comes first. If
  // that write fails too, both errors are reported, the one that ended the
  // run first.
  const bool written = out.TryFlush();
  try {
    if (written || error.message() == kWriteErrorMessage) {
      WriteErrorMessage(error, err);
    } else {
      WriteErrorMessage(error, err, /*lastError=*/false);
      WriteErrorMessage(FatalError(kWriteErrorMessage, std::strerror(out.lastError())), err);
    }
    err.TryFlush();
  } catch (const std::bad_alloc&) {
    err.DropPending();
    WriteOutOfMemoryMessage(err);
  }
  return 1;
}

}  // namespace

int ReportException(std::exception_ptr thrown, Output& out, Output& err) {
  try {
    std::rethrow_exception(thrown);
  } catch (const FatalError& error) {
    return ReportFatal(error, out, err);
  } catch (const RunCancelled&) {
    return ReportFatal(FatalError("Interrupted.", ""), out, err);
  } catch (const std::bad_alloc&) {
    // The stages name their own shortage; anything else is the driver's.
    return ReportFatal(FatalError("malloc out memory in Main.", ""), out, err);
  } catch (const std::system_error& e) {
    // The system refused a resource (a thread, a lock) that no stage could
    // do without.
    return ReportFatal(FatalError("System error in Main: ", Printable(e.what())), out, err);
  } catch (const std::exception& e) {
    return ReportFatal(FatalError("Internal error in Main: ", Printable(e.what())), out, err);
  } catch (...) {
    return ReportFatal(FatalError("Internal error in Main: ", "unknown exception"), out, err);
  }
}

namespace {

// Runs `run` (which returns the status and may leave a warning), then
// writes the warning; what it throws becomes its message and status 1.
template <typename Call>
int RunWithErrors(Output& out, Output& err, Spelling spelling, Call run) {
  const auto spell = [spelling](std::string_view text) { return SpellMentions(text, spelling); };
  try {
    if (!out.Reserve()) {
      WriteOutOfMemoryMessage(err);
      return 1;
    }
    std::string warning;
    const int status = run(&warning);
    out.Flush();
    if (!warning.empty()) err.Write(spell(warning));
    err.TryFlush();
    return status;
  } catch (const FatalError& error) {
    return ReportException(std::make_exception_ptr(error.Spelled(spell)), out, err);
  } catch (...) {
    return ReportException(std::current_exception(), out, err);
  }
}

}  // namespace

int RunMirvo(int argc, const char* const* argv, Output& out, Output& err) {
  return RunWithErrors(out, err, Spelling::kCommandLine, [&](std::string* warning) {
    return Run(argc, argv, nullptr, out, err, warning, nullptr);
  });
}

int RunMirvoOnMemory(int argc, const char* const* argv, std::string_view data, Output& out,
                     Output& err, const ReportFactory* factory) {
  return RunWithErrors(out, err, Spelling::kCommandLine, [&](std::string* warning) {
    return Run(argc, argv, &data, out, err, warning, factory);
  });
}

int RunOptionsOnMemory(const RunOptions& options, std::string_view data, Output& out,
                       Output& err, const ReportFactory* factory) {
  const Spelling spelling = options.keywords ? Spelling::kKeywords : Spelling::kCommandLine;
  return RunWithErrors(out, err, spelling, [&](std::string* warning) {
    if (const std::optional<OptionProblem> problem = ValidateOptions(options)) {
      std::string detail;
      const std::string message = problem->Message(spelling, options, &detail);
      throw FatalError(message, detail, problem->usage());
    }
    DataFile file;
    file.UseMemory(data, options.dataFile);
    return RunOpened(options, file, true, out, warning, factory);
  });
}

int ReadOptionsOnMemory(const RunOptions& options, std::string_view data, Output& err,
                        SeriesInput* in) {
  Output discarded = Output::Discarding();
  const Spelling spelling = options.keywords ? Spelling::kKeywords : Spelling::kCommandLine;
  return RunWithErrors(discarded, err, spelling, [&](std::string* warning) {
    if (const std::optional<OptionProblem> problem = ValidateOptions(options)) {
      std::string detail;
      const std::string message = problem->Message(spelling, options, &detail);
      throw FatalError(message, detail, problem->usage());
    }
    if (options.aggregated() || options.manySeries()) {
      throw FatalError("Pattern counts are read from one series of states",
                       "not from aggregated lines or many series.");
    }
    DataFile file;
    file.UseMemory(data, options.dataFile);
    ReadProgress notes(options, discarded, warning);
    ReadSeries(options, file, in, notes);
    return 0;
  });
}

}  // namespace mirvo
