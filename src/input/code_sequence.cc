/*
 * Words the fatal errors for a series that is too long and for too many series from an input that
 * may not end.
 */
#include "input/code_sequence.h"

#include "base/error.h"
#include "mirvo/limits.h"

namespace mirvo {

// With `stopped` set, `length` is left out of the message, as counting ended early.
void ThrowListTooLong(int64_t maxLength, int64_t length, bool stopped) {
  ThrowFatal(kListTooLongMessage,
             "Max = " + std::to_string(maxLength) + ", length = " +
                 (stopped ? "more than " + std::to_string(maxLength) : std::to_string(length)) +
                 ".");
}

void ThrowTooManyStreamedSeries(std::string_view what) {
  ThrowFatal("Too many series in data file: ",
             "more than " + std::to_string(kMaxStreamedSeries) + " " + std::string(what) +
                 " from an input that may not end; read them from a file.");
}

}  // namespace mirvo
