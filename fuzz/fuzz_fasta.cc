// Fuzzes a -fasta run, each record a series and each unknown base the end
// of a segment: the input's first byte picks the options, pooled or one
// result per record, and the rest is the data file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

using namespace mirvo_fuzz;

namespace {

const std::vector<std::vector<std::string>> kOptionSets = {
    {"-c", "3", "-p", "1"},
    {"-c", "2", "-json", "-x"},
    {"-c", "4", "-pool", "-csv"},
    {"-c", "3", "-pool", "-p", "2", "-max", "10"},
};

struct Expected {
  bool headless = false;  // sequence before the first '>' line
  size_t records = 0;
  int64_t dropped = 0;
  int64_t longest = 0;  // bases of the longest record
  int64_t total = 0;
};

// The reader's result, worked out independently: '>' and ';' count only
// as a line's first byte; in a record every other byte but white space is
// a base, A, C, G and T (either case) kept and anything else dropped.
Expected Read(std::string_view text) {
  Expected e;
  int64_t bases = 0;
  bool lineStart = true, header = false, comment = false;
  for (const char ch : text) {
    if (ch == '\n') {
      lineStart = true;
      header = comment = false;
      continue;
    }
    const bool first = lineStart;
    lineStart = false;
    if (header || comment) continue;
    if (first && ch == ';') {
      comment = true;
      continue;
    }
    if (first && ch == '>') {
      ++e.records;
      bases = 0;
      header = true;
      continue;
    }
    if (IsSpace(static_cast<unsigned char>(ch))) continue;
    if (e.records == 0) {
      e.headless = true;
      return e;
    }
    const char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (up == 'A' || up == 'C' || up == 'G' || up == 'T') {
      ++bases;
      ++e.total;
      if (bases > e.longest) e.longest = bases;
    } else {
      ++e.dropped;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  if (size == 0) return 0;
  // The first byte picks the options; the rest is the file.
  const uint8_t pick = data[0];
  file.Set(data + 1, size - 1);
  const std::vector<std::string>& options = kOptionSets[pick % kOptionSets.size()];
  std::vector<std::string> args = {file.path(), "-fasta"};
  args.insert(args.end(), options.begin(), options.end());
  const bool pooled = pick % kOptionSets.size() >= 2;
  const int64_t limit = pick % kOptionSets.size() == 3 ? 10 : 2700;

  const Expected e =
      Read(WithoutByteOrderMark(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  const Format format = FormatOf(args);
  RunResult r = Run(args);
  {
    // A record's name is free text (it may read "nan"): the invariants are
    // checked on the report without the lines that name the series.
    RunResult unnamed = r;
    unnamed.out.clear();
    for (size_t at = 0; at < r.out.size();) {
      size_t end = r.out.find('\n', at);
      end = end == std::string::npos ? r.out.size() : end + 1;
      const std::string_view line(r.out.data() + at, end - at);
      if (!StartsWith(line, "MIRVO: Series ")) unnamed.out += line;
      at = end;
    }
    CheckRun(format == Format::kText ? unnamed : r, format);
  }
  const bool fails = e.headless || e.longest > limit || (pooled && e.total > limit);
  Require((r.status == 1) == fails, "status does not match the FASTA reader's rules",
          r.status == 1 ? r.err : r.out);
  if (r.status != 0) return 0;
  if (format == Format::kText) {
    const std::string line = "MIRVO: " + std::to_string(e.records) + " record" +
                             (e.records == 1 ? "" : "s") + "; " + std::to_string(e.dropped) +
                             " byte" + (e.dropped == 1 ? "" : "s");
    Require(r.out.find(line) != std::string::npos, "records or dropped bytes reported wrong",
            r.out);
  } else if (format == Format::kJson) {
    size_t series = 0;
    for (size_t at = r.out.find("{\"series\":"); at != std::string::npos;
         at = r.out.find("{\"series\":", at + 1)) {
      ++series;
    }
    Require(series == e.records, "not one JSON result per record", r.out);
  }
  return 0;
}
