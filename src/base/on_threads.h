// Work split by thread number: run on several threads, or on this one
// when no more can be started, with what a thread throws thrown here.
#ifndef MIRVO_BASE_ON_THREADS_H_
#define MIRVO_BASE_ON_THREADS_H_

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvo {

// The machine's cores, at least 1 and at most `most`.
inline int CoresUpTo(unsigned most) {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, std::max(most, 1u)));
}

// Runs work(t) for every t in [0, threads): t > 0 on threads of their own
// where they can be started, the rest here, one after the other (so no
// work(t) may wait for another); rethrows the first exception once every
// thread has ended.
template <typename Work>
void OnThreads(int threads, const Work& work) {
  std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
  const auto run = [&](int t) {
    try {
      work(t);
    } catch (...) {
      errors[static_cast<size_t>(t)] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads));
  int started = 1;
  for (; started < threads; ++started) {
    try {
      workers.emplace_back(run, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (int t = started; t < threads; ++t) run(t);
  for (std::thread& w : workers) w.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace mirvo

#endif  // MIRVO_BASE_ON_THREADS_H_
