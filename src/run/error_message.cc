#include "run/error_message.h"

#include "mirvo/version.h"

namespace mirvo {

namespace {

// The lead of a line that helps after an error message.
constexpr std::string_view kHintLead = "MIRVO hint: ";

}  // namespace

std::string ExitBanner() {
  std::string text = "\nExiting: MIRVO ver. ";
  text += kVersion;
  text += " (Talvenics).\n\n";
  return text;
}

void WriteErrorMessage(const FatalError& error, Output& err, bool lastError) {
  err.Write("\nMIRVO error: ");
  err.Write(error.message());
  err.Char(' ');
  err.Write(error.detail());
  err.Char('\n');
  if (!error.hint().empty()) {
    err.Write(kHintLead);
    err.Write(error.hint());
    err.Char('\n');
  }
  if (error.showUsage()) {
    err.Write(
        "MIRVO usage: mirvo filename [-p numpartials] [-c numcvalues] [-Ar] [-Ae] [-Az] "
        "[-Ao]\n");
    // The usage line names six options of the many.
    err.Write(kHintLead);
    err.Write("see mirvo --help for every option.\n");
  } else {
    err.Char('\n');
  }
  if (lastError) err.Write(ExitBanner());
}

void WriteOutOfMemoryMessage(Output& err) {
  err.WriteUnbuffered("\nMIRVO error: malloc out memory in Main. \n\n\nExiting: MIRVO ver. ");
  err.WriteUnbuffered(kVersion);
  err.WriteUnbuffered(" (Talvenics).\n\n");
}

}  // namespace mirvo
