/*
 * Raises a fatal error by throwing it as a FatalError, and lays out a caught one as the closing
 * text, which ends in the exit banner.
 */
#include "run/fatal.h"

#include "mirvo/records.h"

namespace mirvo {

void WriteErrorMessage(std::string_view message, std::string_view detail, bool showUsage,
                       int status) {
  throw FatalError(message, detail, showUsage, status);
}

std::string ExitBanner() {
  std::string text = "\nExiting: MIRVO ver. ";
  text += kVersion;
  text += " (Talvenics).\n\n";
  return text;
}

std::string FormatErrorMessage(const FatalError& error) {
  std::string text = "\nMIRVO error: ";
  text += error.message();
  text += ' ';
  text += error.detail();
  text += '\n';
  // Both branches end in a newline and the banner opens with another, so a blank line sets it off.
  if (error.showUsage()) {
    text +=
        "MIRVO usage: mirvo filename [-p numpartials] [-c numcvalues] [-Ar] [-Ae] [-Az] "
        "[-Ao]\n";
  } else {
    text += '\n';
  }
  text += ExitBanner();
  return text;
}

}  // namespace mirvo
