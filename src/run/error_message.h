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

// Writes the error line, the usage line (or a blank line) and the exit
// banner of `error` to `err`.
void WriteErrorMessage(const FatalError& error, Output& err);

}  // namespace mirvo

#endif  // MIRVO_RUN_ERROR_MESSAGE_H_
