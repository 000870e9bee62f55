#include "run/run_lines.h"

#include "mirvo/version.h"

namespace mirvo {

namespace {

constexpr std::string_view kEntryNotice =
    "  Counts the patterns of a categorical time series and reports their entropies and "
    "statistics.\n\n";

constexpr std::string_view kNoticeFirst =
    "symbolic analysis of categorical time series: counts every pattern of";
constexpr std::string_view kNoticeSecond =
    "each length and reports its expected frequency, entropies, trace and chi^2.";

// The progress lines of the analysis stages: each line's text, then one dot
// for every i in [first, c + lastFromC] with i % 100 == 0, then ".\n".
struct ProgressLine {
  std::string_view text;
  int first;
  int lastFromC;
};
constexpr ProgressLine kProgressLines[] = {
    {"MIRVO: Initializing...", 0, -1}, {"MIRVO: Counting patterns..", 1, 0},
    {"MIRVO: Sorting.", 0, -1},        {"MIRVO: Calculating...", 1, -1},
    {"MIRVO: Doing final stats...", 1, 0},
};

}  // namespace

void WriteEntryBanner(Output& out) {
  out.Write("\nEntering: MIRVO ver. ");
  out.Write(kVersion);
  out.Write(" (Talvenics)...\n\n");
  out.Write(kEntryNotice);
}

void WriteJsonNotice(Output& out) {
  out.Write("{\"version\":\"");
  out.Write(kVersion);
  out.Write("\",\"notice\":\"");
  out.Write(kNoticeFirst);
  out.Char(' ');
  out.Write(kNoticeSecond);
  out.Write("\"}\n");
}

void WriteNotice(std::string_view lead, Output& out) {
  out.Write("\n");
  out.Write(lead);
  out.Write(" (ver. ");
  out.Write(kVersion);
  out.Write("): ");
  out.Write(kNoticeFirst);
  out.Write("\n  ");
  out.Write(kNoticeSecond);
  out.Write("\n\n");
}

// They depend on c alone, so they are all written before the per-length
// work, which computes and prints one length at a time.
void WriteProgress(int c, Output& out) {
  for (const ProgressLine& line : kProgressLines) {
    out.Write(line.text);
    for (int i = line.first; i <= c + line.lastFromC; ++i) {
      if (i % 100 == 0) out.Char('.');
    }
    out.Write(".\n");
  }
  out.Write("MIRVO: Printing results....\n\n");
}

void WriteModeLines(const RunOptions& options, Output& out) {
  if (options.Ao) {
    out.Write("MIRVO: Aggregate data ONLY option detected...\n\n");
  } else if (!options.Ar && !options.Ae) {
    // Ragged is what the reader does without -Ae anyway.
    out.Write("MIRVO: Aggregate option detected without -Ar or -Ae...\n");
    out.Write("MIRVO: ... defaulting to aggregate data RAGGED option...\n\n");
  } else if (options.Ar) {
    out.Write("MIRVO: Aggregate data RAGGED option detected...\n\n");
  } else {
    out.Write("MIRVO: Aggregate data EVEN option detected...\n\n");
  }
  if (options.Az) {
    out.Write("MIRVO: Aggregate single occurence lines to 'z' option detected...\n\n");
  }
}

}  // namespace mirvo
