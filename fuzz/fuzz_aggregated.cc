// Fuzzes an aggregated run: the input is the data file, its first byte also
// picks the aggregate flags and the output format.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

using namespace mirvo_fuzz;

namespace {

// Bounds on the work for long inputs, as in fuzz_sequence.cc.
constexpr size_t kFullReportLines = 48;
constexpr size_t kFullAnalysisLines = 256;

struct Expected {
  bool fails = false;
  size_t lines = 0;
  int codes = 0;  // K
};

// The aggregator's verdict, worked out independently from the words of the
// file.
Expected Aggregate(std::string_view text, bool Ae, bool Az) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    if (IsSpace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && !IsSpace(static_cast<unsigned char>(text[i]))) ++i;
    words.push_back(text.substr(start, i - start));
  }
  Expected e;
  e.lines = words.size();
  if (words.size() > 1000) e.fails = true;
  std::map<std::string_view, int> counts;
  size_t distinct = 0;
  for (size_t j = 0; j < words.size(); ++j) {
    const std::string_view w = words[j];
    if (w.size() > 80 || (Ae && w.size() != words[0].size())) e.fails = true;
    for (const char ch : w) {
      if (!IsLetter(static_cast<unsigned char>(ch))) e.fails = true;
    }
    // Without Az only a new line that would need a 52nd code is one too
    // many; a repeated line already has its code.
    if (++counts[w] == 1) {
      if (!Az && distinct == 51) e.fails = true;
      ++distinct;
    }
  }
  if (Az) {
    int repeated = 0;
    for (const auto& [w, n] : counts) repeated += n > 1 ? 1 : 0;
    if (repeated > 51) e.fails = true;
    e.codes = repeated + 1;
  } else {
    e.codes = static_cast<int>(distinct);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  file.Set(data, size);

  const uint8_t pick = size > 0 ? data[0] : 0;
  const int flags = (pick & 15) != 0 ? pick & 15 : 1;
  const bool Ar = flags & 1, Ae = flags & 2, Az = flags & 4, Ao = flags & 8;
  std::vector<std::string> args = {file.path()};
  if (Ar) args.push_back("-Ar");
  if (Ae) args.push_back("-Ae");
  if (Az) args.push_back("-Az");
  if (Ao) args.push_back("-Ao");
  const Expected e =
      Aggregate(WithoutByteOrderMark(std::string_view(reinterpret_cast<const char*>(data), size)), Ae,
                Az);
  if ((pick & 16) && e.lines <= kFullAnalysisLines) args.push_back("-cnz");
  // The machine formats have no statistics to write under -Ao.
  if (!Ao && (pick & 64)) args.push_back(pick & 128 ? "-json" : "-csv");
  if (pick & 32) {
    args.insert(args.end(), {"-c", "3", "-p", "2"});
  } else {
    if (e.lines > kFullReportLines) args.insert(args.end(), {"-p", "3"});
    if (e.lines > kFullAnalysisLines) args.insert(args.end(), {"-c", "8"});
  }

  const Format format = FormatOf(args);
  const RunResult r = Run(args);
  CheckRun(r, format);
  Require((r.status == 1) == e.fails, "status does not match the file's shape",
          r.status == 1 ? r.err : r.out);
  if (r.status == 0 && format == Format::kJson) {
    const std::string counts = "\"N\":" + std::to_string(e.lines) + ",\"K\":" +
                               std::to_string(e.codes) + ",";
    Require(r.out.find(counts) != std::string::npos, "line count or K reported wrong", r.out);
  } else if (r.status == 0 && format == Format::kText) {
    const std::string counts = "AGGR-MIRVO: The number of lines is " + std::to_string(e.lines) +
                               " and number of aggregated codes " +
                               (Az ? "including 'z' " : "") + "is " +
                               std::to_string(e.codes) + ".\n";
    Require(r.out.find(counts) != std::string::npos, "line count or K reported wrong", r.out);
    Require(Ao == (r.out.find("AGGR-MIRVO: Skipping call to simple MIRVO routine...\n") !=
                   std::string::npos),
            "-Ao does not match skipping the analysis", r.out);
  }
  return 0;
}
