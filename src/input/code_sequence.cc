#include "input/code_sequence.h"

#include "base/error.h"

namespace mirvo {

void ThrowListTooLong(int64_t maxLength, int64_t length, bool stopped) {
  ThrowFatal("Maximum list length exceeded: ",
             "Max = " + std::to_string(maxLength) + ", length = " +
                 (stopped ? "more than " + std::to_string(maxLength) : std::to_string(length)) +
                 ".");
}

}  // namespace mirvo
