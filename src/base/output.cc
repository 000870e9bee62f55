#include "base/output.h"

#include <atomic>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"

namespace mirvo {

namespace {

// Writes the digits of `v` ending at `end`, returns the first one.
char* DigitsBackward(char* end, uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// Largest value of |v| * 1000 handled without printf: below 2^53 every
// integer is exact in a double.
constexpr double kFastLimit = 9007199254740992.0;

// Formats (double)v with three decimals into `out` (room for 64 bytes),
// returns the length. A float times 1000 is exact in a double (24 + 10
// significant bits), so rounding that product to an integer in the current
// (nearest, ties to even) mode is exactly printf's rounding of the decimal.
size_t Fixed3Digits(float v, char* out) {
  const double scaled = static_cast<double>(v) * 1000.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kFastLimit) {
    return static_cast<size_t>(std::snprintf(out, 64, "%.3f", static_cast<double>(v)));
  }
  const double rounded = std::nearbyint(std::fabs(scaled));
  const uint64_t milli = static_cast<uint64_t>(rounded);
  char tmp[32];
  char* end = tmp + sizeof tmp;
  char* p = end;
  const uint64_t frac = milli % 1000;
  *--p = static_cast<char>('0' + frac % 10);
  *--p = static_cast<char>('0' + frac / 10 % 10);
  *--p = static_cast<char>('0' + frac / 100);
  *--p = '.';
  p = DigitsBackward(p, milli / 1000);
  if (std::signbit(v)) *--p = '-';
  const size_t n = static_cast<size_t>(end - p);
  std::memcpy(out, p, n);
  return n;
}

}  // namespace

Output::Output(int fd, bool checked) : fd_(fd), checked_(checked) {
#ifdef F_SETPIPE_SZ
  // A pipe takes one buffer's worth at a time: with the system's 64 KiB, a
  // long report wakes the reader and the writer in turn every 64 KiB, and on
  // a virtual machine each wake can cost tens of microseconds (a 1.5 GB
  // report took three times as long as moving its bytes through a pipe).
  // Where the system refuses (a per-user limit), the pipe stays as it is.
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && static_cast<size_t>(size) < kOutputBufferSize) {
      ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kOutputBufferSize));
    }
  }
#endif
}

bool Output::Reserve() {
  constexpr size_t kRoom = kOutputBufferSize + 4096;
  // Tried with malloc first, which fails quietly.
  void* probe = std::malloc(kRoom + 64);
  if (probe == nullptr) return false;
  std::free(probe);
  try {
    buf_.reserve(kRoom);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

Output::Output() = default;

Output Output::Discarding() {
  Output out;
  out.discard_ = true;
  return out;
}

Output::~Output() { TryFlush(); }

void Output::PadRight(std::string_view s, size_t width) {
  buf_.append(s);
  if (s.size() < width) buf_.append(width - s.size(), ' ');
  MaybeFlush();
}

void Output::Int(int64_t v, int width) {
  char tmp[32];
  char* end = tmp + sizeof tmp;
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char* p = DigitsBackward(end, mag);
  if (v < 0) *--p = '-';
  const int n = static_cast<int>(end - p);
  if (n < width) buf_.append(static_cast<size_t>(width - n), ' ');
  buf_.append(p, static_cast<size_t>(n));
  MaybeFlush();
}

void Output::Fixed3(double v, int width) {
  char tmp[512];
  // Most values are floats (the statistics of a series of up to 2700
  // codes), which take the fast way; any other double goes to printf.
  const float f = static_cast<float>(v);
  const size_t n = static_cast<double>(f) == v || std::isnan(v)
                       ? Fixed3Digits(f, tmp)
                       : static_cast<size_t>(std::snprintf(tmp, sizeof tmp, "%.3f", v));
  if (n < static_cast<size_t>(width)) buf_.append(static_cast<size_t>(width) - n, ' ');
  buf_.append(tmp, n);
  MaybeFlush();
}

void Output::ShortestFloat(float v) {
  char tmp[32];
  const auto result = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, result.ptr);
  MaybeFlush();
}

void Output::ShortestDouble(double v) {
  char tmp[32];
  const auto result = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, result.ptr);
  MaybeFlush();
}

void Output::Printf(const char* format, ...) {
  char tmp[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(tmp, sizeof tmp, format, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof tmp) {
    buf_.append(tmp, static_cast<size_t>(n));
  } else if (n >= 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    buf_.append(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);
  MaybeFlush();
}

namespace {

std::atomic<void (*)()> gBeforeTerminalOutput{nullptr};

}  // namespace

void SetBeforeTerminalOutput(void (*hook)()) { gBeforeTerminalOutput.store(hook); }

bool Output::WriteAll(int* error) {
  if (void (*hook)() = gBeforeTerminalOutput.load(); hook != nullptr && !buf_.empty() &&
                                                     ::isatty(fd_) == 1) {
    hook();
  }
  size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking descriptor with a slow reader: wait until it can
        // take more, then go on.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      *error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Output::TryFlush() {
  if (discard_) buf_.clear();
  if (fd_ < 0) return true;
  if (failed_) {
    buf_.clear();
    return false;
  }
  int error = 0;
  const bool ok = WriteAll(&error);
  buf_.clear();
  if (!ok) {
    failed_ = true;
    lastError_ = error;
  }
  return ok;
}

void Output::Flush() {
  // Reported once: after a failure later output is dropped.
  const bool wasFailed = failed_;
  if (!TryFlush() && !wasFailed && checked_) {
    ThrowFatal(kWriteErrorMessage, std::strerror(lastError_));
  }
}

void Output::WriteUnbuffered(std::string_view s) {
  if (fd_ < 0) {
    if (!discard_) buf_.append(s);
    return;
  }
  while (!s.empty()) {
    const ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

std::string FormatFixed3(double v, int width) {
  Output out;
  out.Fixed3(v, width);
  return out.text();
}

}  // namespace mirvo
