// Cancelling a run from outside, between its steps: a caller that runs the
// analysis on a thread of its own (the Python module, on Ctrl-C) asks, and
// the run stops at the next length or surrogate.
#ifndef MIRVO_BASE_CANCEL_H_
#define MIRVO_BASE_CANCEL_H_

#include <atomic>
#include <exception>

namespace mirvo {

// What a cancelled run throws; the error path turns it into "Interrupted.".
struct RunCancelled : std::exception {
  const char* what() const noexcept override { return "Interrupted."; }
};

class CancelToken {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The token of the run on this thread (null: none). A run sets it for its
// own thread and hands it to the threads it starts.
inline thread_local const CancelToken* tCancelToken = nullptr;

// Throws RunCancelled once the run's token is cancelled.
inline void ThrowIfCancelled() {
  if (tCancelToken != nullptr && tCancelToken->cancelled()) throw RunCancelled();
}

// Sets this thread's token for a scope.
class ScopedCancelToken {
 public:
  explicit ScopedCancelToken(const CancelToken* token) : saved_(tCancelToken) {
    tCancelToken = token;
  }
  ~ScopedCancelToken() { tCancelToken = saved_; }
  ScopedCancelToken(const ScopedCancelToken&) = delete;
  ScopedCancelToken& operator=(const ScopedCancelToken&) = delete;

 private:
  const CancelToken* saved_;
};

}  // namespace mirvo

#endif  // MIRVO_BASE_CANCEL_H_
