// Buffered text output to a file descriptor (or to a string, for tests),
// with the fixed-width fields of the report formatted exactly as printf
// formats them.
#ifndef MIRVO_BASE_OUTPUT_H_
#define MIRVO_BASE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

// Bytes collected before they are handed to the system in one write.
inline constexpr size_t kOutputBufferSize = size_t{1} << 20;

// Called before every write to a terminal (null: nothing), so that a line
// that is kept up on it (progress) is taken off first.
void SetBeforeTerminalOutput(void (*hook)());

class Output {
 public:
  // Writes to `fd`, waiting while a non-blocking one is full; a failed
  // write of a checked stream is fatal ("Write error on standard output: "),
  // of an unchecked one (standard error) is dropped.
  Output(int fd, bool checked);
  // Collects everything in memory; see text().
  Output();
  // Drops everything written to it.
  static Output Discarding();
  Output(Output&&) = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  void Write(std::string_view s) {
    buf_.append(s);
    MaybeFlush();
  }
  void Char(char c) {
    buf_.push_back(c);
    MaybeFlush();
  }
  // %-Ns: left-aligned, padded to `width`, never cut.
  void PadRight(std::string_view s, size_t width);
  // %Nd (a 64-bit value).
  void Int(int64_t v, int width);
  // %N.3f of the double.
  void Fixed3(double v, int width);
  // The shortest text that reads back as exactly `v` (std::to_chars).
  void ShortestFloat(float v);
  void ShortestDouble(double v);
  // %Nc: the character right-aligned in the field.
  void CharField(char c, int width) {
    if (width > 1) buf_.append(static_cast<size_t>(width - 1), ' ');
    Char(c);
  }
  // printf-style, for the rare lines with formats of their own.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Takes the room of the buffer at once, so that a shortage shows up
  // here, where the run can still report it, rather than mid-report.
  // False, without throwing, when the memory is not there: so little may be
  // left that even an exception could not be thrown.
  bool Reserve();
  // Hands `s` to the system at once, past the buffer and without
  // allocating; what cannot be written is dropped. For the last words of a
  // run that has run out of memory.
  void WriteUnbuffered(std::string_view s);

  // Drops what was written but not yet handed to the system.
  void DropPending() { buf_.clear(); }

  // Hands the buffer to the system.
  void Flush();
  // Like Flush, but never throws; false if the bytes could not be written.
  bool TryFlush();

  // The system's reason for the failed write (an errno value).
  int lastError() const { return lastError_; }

  // Everything written to a string-backed Output.
  const std::string& text() const { return buf_; }

 private:
  void MaybeFlush() {
    if (buf_.size() < kOutputBufferSize || (fd_ < 0 && !discard_)) return;
    if (discard_) {
      buf_.clear();
    } else {
      Flush();
    }
  }
  bool WriteAll(int* error);

  int fd_ = -1;
  bool checked_ = false;
  bool discard_ = false;
  bool failed_ = false;
  int lastError_ = 0;
  std::string buf_;
};

// The bytes printf("%*.3f", width, v) produces.
std::string FormatFixed3(double v, int width);

}  // namespace mirvo

#endif  // MIRVO_BASE_OUTPUT_H_
