// The one path by which any stage ends a run on an error.
#ifndef MIRVO_RUN_FATAL_H_
#define MIRVO_RUN_FATAL_H_

#include <exception>
#include <string>
#include <string_view>

namespace mirvo {

// Carries a fatal error up to the run layer, which alone turns it into the
// error text on standard error and the exit status. Stages never catch it.
class FatalError : public std::exception {
 public:
  FatalError(std::string_view message, std::string_view detail, bool showUsage, int status)
      : message_(message), detail_(detail), showUsage_(showUsage), status_(status) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::string& detail() const { return detail_; }
  bool showUsage() const { return showUsage_; }
  int status() const { return status_; }

 private:
  std::string message_;
  std::string detail_;
  bool showUsage_;
  int status_;
};

// The message of a failed write on standard output; its detail is the
// system's reason.
inline constexpr std::string_view kWriteErrorMessage = "Write error on standard output: ";

// The banner that closes every run, normal or not.
std::string ExitBanner();

// Ends the run: never returns to its caller.
[[noreturn]] void WriteErrorMessage(std::string_view message, std::string_view detail,
                                    bool showUsage, int status);

// The text written to standard error for an error.
std::string FormatErrorMessage(const FatalError& error);

}  // namespace mirvo

#endif  // MIRVO_RUN_FATAL_H_
