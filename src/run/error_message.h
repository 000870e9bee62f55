// The texts that end a run: the exit banner and the error message that a
// FatalError turns into.
#ifndef MIRVO_RUN_ERROR_MESSAGE_H_
#define MIRVO_RUN_ERROR_MESSAGE_H_

#include <string>

#include "base/error.h"
#include "base/output.h"

namespace mirvo {

// The banner that closes every run, normal or not.
std::string ExitBanner();

// Writes the error line and the usage line (or a blank line) of `error` to
// `err`, then, unless another error follows, the exit banner.
void WriteErrorMessage(const FatalError& error, Output& err, bool lastError = true);

// The error text of a run that has run out of memory even for its error
// message: written past the buffer, allocating nothing.
void WriteOutOfMemoryMessage(Output& err);

}  // namespace mirvo

#endif  // MIRVO_RUN_ERROR_MESSAGE_H_
