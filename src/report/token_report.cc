#include "report/token_report.h"

#include "base/printable.h"
#include "report/stats_report.h"

namespace mirvo {

void WriteTokenTable(std::span<const TokenState> states, int N, Output& out) {
  WriteTableHead("                      States of the Token File",
                 "  Token                                Code       Count    Frequency", out);
  for (const TokenState& state : states) {
    out.Write("  ");
    out.PadRight(Printable(state.token, /*reversible=*/true), 36);  // "  %-36s %-4c %11d %12.3f\n"
    out.Char(' ');
    // A series of more states than letters has no letter codes.
    out.PadRight(state.code == 0 ? std::string_view("-") : std::string_view(&state.code, 1), 4);
    out.Char(' ');
    out.Int(state.count, 11);
    out.Printf(" %12.3f\n", static_cast<double>(state.count) / N);
  }
  out.Write(kRule);
  out.Write("\n\n");
}

}  // namespace mirvo
