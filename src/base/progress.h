// How far a run's long work has come: the analysis says which stage it is
// in and how much of it is done (lengths, surrogates, series), and whoever
// watches the run (a line on the terminal, a Python callback) reads it from
// another thread. Nothing here writes anything.
#ifndef MIRVO_BASE_PROGRESS_H_
#define MIRVO_BASE_PROGRESS_H_

#include <atomic>
#include <cstdint>

namespace mirvo {

class ProgressMeter {
 public:
  struct Reading {
    const char* stage = nullptr;  // null before any work says anything
    int64_t done = 0;
    int64_t total = 0;
  };
  // A stage begins with `total` steps; `stage` must outlive the run (a
  // literal).
  void Begin(const char* stage, int64_t total) {
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    stage_.store(stage, std::memory_order_release);
  }
  void Step(int64_t steps = 1) { done_.fetch_add(steps, std::memory_order_relaxed); }
  Reading Read() const {
    Reading r;
    r.stage = stage_.load(std::memory_order_acquire);
    r.done = done_.load(std::memory_order_relaxed);
    r.total = total_.load(std::memory_order_relaxed);
    return r;
  }

 private:
  std::atomic<const char*> stage_{nullptr};
  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> total_{0};
};

// The meter of the run on this thread (null: nobody watches). A run sets it
// for its own thread and hands it to the threads it starts.
inline thread_local ProgressMeter* tProgress = nullptr;

inline void BeginProgress(const char* stage, int64_t total) {
  if (tProgress != nullptr) tProgress->Begin(stage, total);
}
inline void StepProgress(int64_t steps = 1) {
  if (tProgress != nullptr) tProgress->Step(steps);
}

// Sets this thread's meter for a scope.
class ScopedProgress {
 public:
  explicit ScopedProgress(ProgressMeter* meter) : saved_(tProgress) { tProgress = meter; }
  ~ScopedProgress() { tProgress = saved_; }
  ScopedProgress(const ScopedProgress&) = delete;
  ScopedProgress& operator=(const ScopedProgress&) = delete;

 private:
  ProgressMeter* saved_;
};

}  // namespace mirvo

#endif  // MIRVO_BASE_PROGRESS_H_
