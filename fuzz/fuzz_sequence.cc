// Fuzzes an ordinary run: the input is the data file, its first byte also
// picks the options.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

using namespace mirvo_fuzz;

namespace {

const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"-c", "3", "-p", "2"},
    {"-cnz"},
    {"-c", "5"},
    {"-c", "1"},
    {"-cnz", "-p", "1"},
    {"-p", "2"},
    {"-c", "2", "-p", "2", "-cnz"},
    {"-json"},
    {"-csv", "-cnz"},
    {"-x"},
    {"-x", "-cnz", "-csv"},
    {"-json", "-x", "-c", "3"},
};

// Runs stay fast by bounding the work on long inputs: above this many codes
// a default p (half of N) would print tables that grow with the cube of N,
// so p is capped (to 1 when c is given);
constexpr int kFullReportCodes = 48;
// above this many the default c (half of N, always under -cnz) costs a
// second and more, so c is capped and -cnz dropped.
constexpr int kFullAnalysisCodes = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  file.Set(data, size);

  // The reader's result, worked out independently: every ASCII letter is a
  // code, everything else is skipped.
  long letters = 0;
  long ignored = 0;
  std::array<bool, 256> seen{};
  const size_t from =
      size - WithoutByteOrderMark(std::string_view(reinterpret_cast<const char*>(data), size)).size();
  for (size_t i = from; i < size; ++i) {
    if (!IsLetter(data[i])) {
      ignored += IsSpace(data[i]) ? 0 : 1;
      continue;
    }
    ++letters;
    seen[data[i]] = true;
  }
  int distinct = 0;
  for (const bool s : seen) distinct += s ? 1 : 0;

  std::vector<std::string> args = {file.path()};
  bool hasC = false;
  bool hasP = false;
  for (const std::string& a : kOptionSets[size > 0 ? data[0] % kOptionSets.size() : 0]) {
    if (a == "-cnz" && letters > kFullAnalysisCodes) continue;
    hasC = hasC || a == "-c";
    hasP = hasP || a == "-p";
    args.push_back(a);
  }
  // p = 1 fits every c of the sets; a long table costs more than the counting.
  if (letters > kFullReportCodes && !hasP) {
    args.insert(args.end(), {"-p", hasC || letters > kFullAnalysisCodes ? "1" : "3"});
  }
  if (letters > kFullAnalysisCodes && !hasC) args.insert(args.end(), {"-c", "8"});

  const Format format = FormatOf(args);
  const RunResult r = Run(args);
  CheckRun(r, format);
  Require((r.status == 1) == (letters > 2700), "status does not match the 2700-code limit",
          r.status == 1 ? r.err : r.out);
  if (r.status == 0) {
    Require(r.err.empty() == (ignored == 0), "warning does not match the ignored bytes", r.err);
    // Numbers get a warning of their own, which names no count.
    Require(ignored == 0 || StartsWith(r.err, "MIRVO warning: " + std::to_string(ignored) + " ") ||
                StartsWith(r.err, "MIRVO warning: the data look like measured values"),
            "warning gives the wrong count", r.err);
  }
  if (r.status == 1) {
    Require(r.err.find("Maximum list length exceeded: ") != std::string::npos,
            "unexpected error for an ordinary data file", r.err);
  } else if (format != Format::kCsv) {
    const std::string counts =
        format == Format::kJson
            ? "\"N\":" + std::to_string(letters) + ",\"K\":" + std::to_string(distinct) + ","
            : "MIRVO: The list length is " + std::to_string(letters) +
                  ", and the number of distinct values is " + std::to_string(distinct) + ".\n";
    Require(r.out.find(counts) != std::string::npos, "N or K reported wrong", r.out);
  }
  return 0;
}
