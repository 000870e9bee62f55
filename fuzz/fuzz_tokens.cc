// Fuzzes a -tokens run: the input is the data file, read by name or from
// standard input ("-"); its first byte picks the options.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "input/code_sequence.h"

using namespace mirvo_fuzz;

namespace {

const std::vector<std::vector<std::string>> kOptionSets = {
    {"-c", "3", "-p", "1"}, {"-c", "2", "-p", "-1", "-json"}, {"-c", "4", "-p", "0", "-csv"},
    {"-c", "1", "-max", "10"},
};

bool IsSeparator(unsigned char ch) { return IsSpace(ch) || ch == ','; }

struct Expected {
  size_t tokens = 0;
  size_t distinct = 0;
  bool tooLong = false;  // a token over 256 bytes
};

// The reader's result, worked out independently: comment lines dropped,
// then the file split at separators.
Expected Tokenize(std::string_view text) {
  Expected e;
  std::map<std::string_view, int> seen;
  size_t i = 0;
  bool lineStart = true;
  while (i < text.size()) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n') {
      lineStart = true;
      ++i;
    } else if (IsSeparator(ch)) {
      ++i;
    } else if (lineStart && ch == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      lineStart = false;
      const size_t start = i;
      while (i < text.size() && !IsSeparator(static_cast<unsigned char>(text[i]))) ++i;
      const std::string_view token = text.substr(start, i - start);
      if (token.size() > 256) e.tooLong = true;
      ++e.tokens;
      seen.emplace(token, 0);
    }
  }
  e.distinct = seen.size();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  file.Set(data, size);
  const uint8_t pick = size > 0 ? data[0] : 0;
  const bool viaStdin = pick & 0x80;
  std::vector<std::string> args = {viaStdin ? "-" : file.path(), "-tokens"};
  for (const std::string& a : kOptionSets[pick % kOptionSets.size()]) args.push_back(a);
  const bool capped = pick % kOptionSets.size() == 3;
  if (viaStdin) file.AsStandardInput();

  const Expected e = Tokenize(
      WithoutByteOrderMark(std::string_view(reinterpret_cast<const char*>(data), size)));
  const Format format = FormatOf(args);
  const RunResult r = Run(args);
  CheckRun(r, format);
  const size_t limit = capped ? 10 : 2700;
  // More states than letters are coded by their numbers, up to kMaxStates.
  const bool fails = e.tooLong || e.distinct > static_cast<size_t>(mirvo::kMaxStates) ||
                     e.tokens > limit;
  Require((r.status == 1) == fails, "status does not match the token reader's limits",
          r.status == 1 ? r.err : r.out);
  if (r.status == 0 && format == Format::kText) {
    const std::string counts = "MIRVO: The list length is " + std::to_string(e.tokens) +
                               ", and the number of distinct values is " +
                               std::to_string(e.distinct) + ".\n";
    Require(r.out.find(counts) != std::string::npos, "N or K reported wrong", r.out);
  }
  return 0;
}
