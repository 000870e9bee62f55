#include "run/progress_line.h"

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

}  // namespace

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
  std::string last;
  while (!stopping_) {
    const ProgressMeter::Reading r = meter_->Read();
    if (r.stage != nullptr) {
      const std::string text = ProgressText(r);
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
  if (gShown.compare_exchange_strong(self, nullptr)) SetBeforeTerminalOutput(nullptr);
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
  if (shown_) WriteToTerminal("\r\x1b[K");
  shown_ = false;
}

}  // namespace mirvo
