// The one updating line on a terminal that says how far a long run has
// come: shown on standard error once the work has taken about a second,
// redrawn a few times a second, never wider than the terminal, and erased
// when the run ends, before the report is written to the terminal, and
// before a signal from the terminal (Ctrl-C) ends the process.
#ifndef MIRVO_RUN_PROGRESS_LINE_H_
#define MIRVO_RUN_PROGRESS_LINE_H_

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/progress.h"

namespace mirvo {

// How long the work runs before the line shows, and how often it is
// redrawn, in milliseconds.
inline constexpr int kProgressShowAfterMs = 1000;
inline constexpr int kProgressRedrawMs = 100;

class TerminalProgress {
 public:
  // Watches `meter` when `enabled` (the caller decides: standard error a
  // terminal, and not machine output into a pipe); otherwise does nothing.
  TerminalProgress(const ProgressMeter* meter, bool enabled);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Whether the line should be shown for a run of the program: standard
  // error is a terminal, and standard output is not a pipe under -csv or
  // -json (`machine`).
  static bool Wanted(bool machine);

 private:
  void Watch();
  // Takes the line off the terminal for good; mutex_ held.
  void EraseLocked();
  // Takes it off until the next redraw; mutex_ held.
  void TakeDownLocked();
  static void EraseBeforeOutput();

  const ProgressMeter* meter_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool shown_ = false;
  std::thread thread_;
};

// The text of the line for one reading: "mirvo: STAGE D of T (P%)".
std::string ProgressText(const ProgressMeter::Reading& reading);

// `text` cut to fit a terminal of `columns` columns (0: unknown, uncut)
// without reaching its last column, so that the line never wraps and each
// redraw replaces the one before.
std::string FitToWidth(std::string text, size_t columns);

}  // namespace mirvo

#endif  // MIRVO_RUN_PROGRESS_LINE_H_
