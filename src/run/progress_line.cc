#include "run/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "base/output.h"

namespace mirvo {

namespace {

// The line that is up, for the output hook (one run at a time shows one).
std::atomic<TerminalProgress*> gShown{nullptr};

void WriteToTerminal(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that takes nothing: no line, no error
    done += static_cast<size_t>(n);
  }
}

// What takes the line off the terminal.
constexpr char kErase[] = "\r\x1b[K";

// The signals that end a run from its terminal: the line is erased before
// the default action ends the process.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gFormer[sizeof kEndingSignals / sizeof kEndingSignals[0]];
std::atomic<bool> gHandling{false};

extern "C" void EraseAndEnd(int signal) {
  // Only async-signal-safe calls: write, sigaction, raise.
  if (::write(STDERR_FILENO, kErase, sizeof kErase - 1) < 0) {
    // Nothing to be done: the process ends anyway.
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// While the line is up, the signals whose action is the default one erase it
// first; a caller's own handlers are left alone.
void HandleEndingSignals() {
  if (gHandling.exchange(true)) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = EraseAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(kEndingSignals[i], nullptr, &gFormer[i]);
    if (gFormer[i].sa_handler == SIG_DFL && !(gFormer[i].sa_flags & SA_SIGINFO)) {
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
}

void RestoreEndingSignals() {
  if (!gHandling.exchange(false)) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    if (current.sa_handler == EraseAndEnd) ::sigaction(kEndingSignals[i], &gFormer[i], nullptr);
  }
}

// The columns of the terminal, 0 when it does not say.
size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

std::string FitToWidth(std::string text, size_t columns) {
  // The last column stays free: a line that fills it wraps on some
  // terminals, and "\r" then goes back to the second row only.
  if (columns > 0 && text.size() >= columns) text.resize(columns - 1);
  return text;
}

std::string ProgressText(const ProgressMeter::Reading& r) {
  char tmp[160];
  if (r.total > 0) {
    const double percent = 100.0 * static_cast<double>(r.done) / static_cast<double>(r.total);
    std::snprintf(tmp, sizeof tmp, "mirvo: %s %lld of %lld (%.0f%%)", r.stage,
                  static_cast<long long>(r.done), static_cast<long long>(r.total), percent);
  } else {
    std::snprintf(tmp, sizeof tmp, "mirvo: %s", r.stage);
  }
  return tmp;
}

bool TerminalProgress::Wanted(bool machine) {
  if (::isatty(STDERR_FILENO) != 1) return false;
  if (!machine) return true;
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

TerminalProgress::TerminalProgress(const ProgressMeter* meter, bool enabled) : meter_(meter) {
  if (!enabled || meter == nullptr) return;
  try {
    thread_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    // No thread, no line: the run itself does not need one.
  }
}

TerminalProgress::~TerminalProgress() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  EraseLocked();
}

void TerminalProgress::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_.wait_for(lock, std::chrono::milliseconds(kProgressShowAfterMs),
                     [this] { return stopping_; })) {
    return;
  }
  TerminalProgress* none = nullptr;
  if (!gShown.compare_exchange_strong(none, this)) return;
  SetBeforeTerminalOutput(&TerminalProgress::EraseBeforeOutput);
  HandleEndingSignals();
  std::string last;
  while (!stopping_) {
    const ProgressMeter::Reading r = meter_->Read();
    if (r.stage != nullptr) {
      // The width is read at each redraw: the window may have been resized.
      const std::string text = FitToWidth(ProgressText(r), TerminalWidth());
      if (text != last || !shown_) {
        WriteToTerminal("\r" + text + "\x1b[K");
        shown_ = true;
        last = text;
      }
    }
    stop_.wait_for(lock, std::chrono::milliseconds(kProgressRedrawMs),
                   [this] { return stopping_; });
  }
}

void TerminalProgress::EraseLocked() {
  TakeDownLocked();
  TerminalProgress* self = this;
  if (gShown.compare_exchange_strong(self, nullptr)) {
    SetBeforeTerminalOutput(nullptr);
    RestoreEndingSignals();
  }
}

void TerminalProgress::EraseBeforeOutput() {
  TerminalProgress* line = gShown.load();
  if (line == nullptr) return;
  // Called on the run's thread while the watcher may be drawing: the
  // watcher draws again at its next redraw.
  std::lock_guard<std::mutex> lock(line->mutex_);
  line->TakeDownLocked();
}

void TerminalProgress::TakeDownLocked() {
  if (shown_) WriteToTerminal(kErase);
  shown_ = false;
}

}  // namespace mirvo
