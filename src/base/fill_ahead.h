// Numbered pieces of work filled on worker threads, a few pieces ahead of
// one consumer that takes them in order on the calling thread: the fill may
// run in parallel while whatever depends on order (sums whose digits depend
// on the order of their terms) stays on one thread, as without the workers.
#ifndef MIRVO_BASE_FILL_AHEAD_H_
#define MIRVO_BASE_FILL_AHEAD_H_

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvo {

// How many pieces each worker may have filled before the consumer has
// taken them: enough to ride over an uneven piece, few enough that the
// buffers stay small.
inline constexpr size_t kFillAheadDepth = 4;

// How many times a thread looks again before it sleeps while it waits for a
// piece (or for room for one): about 50 microseconds. A sleeping thread can
// take as long to wake on a virtual machine, and a piece takes not much
// longer to fill, so sleeping at every wait would cost as much as the work.
inline constexpr int kFillAheadSpins = 2000;

// Waits until `value` no longer holds `old` and returns what it holds.
template <typename T>
T WaitForChange(const std::atomic<T>& value, T old) {
  for (int spin = 0; spin < kFillAheadSpins; ++spin) {
    const T now = value.load();
    if (now != old) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  value.wait(old);
  return value.load();
}

// Calls fill(k, &buffer) for every piece k in [0, pieces) and then
// consume(k, buffer) for each, in order of k, on this thread. With up to
// `threads` workers (the pieces dealt out in turn), or all on this thread
// when threads < 2, pieces < 2 or no thread can be started. Buffer must be
// default-constructible; each is reused for later pieces, so a fill that
// resizes it allocates only at first. What a fill throws (on a worker too)
// is thrown here, once every worker has stopped, and no later piece is
// consumed; consume may not throw.
template <typename Buffer, typename Fill, typename Consume>
void FillAhead(size_t pieces, int threads, Fill fill, Consume consume) {
  const size_t wanted = threads < 2 ? 0 : std::min(static_cast<size_t>(threads), pieces);
  if (wanted < 2) {
    Buffer buffer;
    for (size_t k = 0; k < pieces; ++k) {
      fill(k, &buffer);
      consume(k, buffer);
    }
    return;
  }
  // Marks a worker that failed (in `filled`) or is to stop (in `taken`).
  constexpr size_t kStop = SIZE_MAX;
  struct Worker {
    std::array<Buffer, kFillAheadDepth> ring;
    std::atomic<size_t> filled{0};  // pieces of this worker filled
    std::atomic<size_t> taken{0};   // and taken by the consumer
    // Once filled is kStop: which of its pieces failed (those before it
    // were filled) and what the fill threw.
    size_t failedAt = 0;
    std::exception_ptr error;
  };
  std::vector<Worker> workers(wanted);
  // The number of workers that run, set once all are started (0: none).
  std::atomic<size_t> running{SIZE_MAX};
  std::vector<std::thread> started;
  const auto work = [&](size_t w) {
    size_t count;
    while ((count = running.load()) == SIZE_MAX) running.wait(SIZE_MAX);
    if (w >= count) return;
    Worker& me = workers[w];
    for (size_t k = w, i = 0; k < pieces; k += count, ++i) {
      size_t taken;
      taken = me.taken.load();
      while (taken != kStop && i - taken >= kFillAheadDepth) taken = WaitForChange(me.taken, taken);
      if (taken == kStop) return;
      try {
        fill(k, &me.ring[i % kFillAheadDepth]);
      } catch (...) {
        me.failedAt = i;
        me.error = std::current_exception();
        me.filled.store(kStop);
        me.filled.notify_one();
        return;
      }
      me.filled.store(i + 1);
      me.filled.notify_one();
    }
  };
  try {
    for (size_t w = 0; w < wanted; ++w) started.emplace_back(work, w);
  } catch (const std::system_error&) {  // fewer threads to be had
  }
  const size_t count = started.size() < 2 ? 0 : started.size();
  running.store(count);
  running.notify_all();
  if (count == 0) {
    for (std::thread& t : started) t.join();
    FillAhead<Buffer>(pieces, 1, fill, consume);
    return;
  }
  std::exception_ptr error;
  for (size_t k = 0; k < pieces; ++k) {
    Worker& from = workers[k % count];
    const size_t i = k / count;
    size_t filled;
    filled = from.filled.load();
    while (filled <= i) filled = WaitForChange(from.filled, filled);
    if (filled == kStop && i >= from.failedAt) {
      error = from.error;
      break;
    }
    consume(k, from.ring[i % kFillAheadDepth]);
    from.taken.store(i + 1);
    from.taken.notify_one();
  }
  if (error) {
    for (Worker& w : workers) {
      w.taken.store(kStop);
      w.taken.notify_one();
    }
  }
  for (std::thread& t : started) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace mirvo

#endif  // MIRVO_BASE_FILL_AHEAD_H_
