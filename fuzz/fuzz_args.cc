// Fuzzes the command line: the input, after its first byte, is split on NUL
// into argument words. With the first byte odd, an existing data file comes
// first; otherwise the first word names the data file, which the second bit
// of the first byte creates under that name.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

using namespace mirvo_fuzz;

namespace {

// Valid both as a sequence (12 codes) and as equal-length lines.
constexpr std::string_view kDataText = "ABA ABA BAB ABA\n";

// Writes a data file; on failure (a full disk, a name too long) leaves no
// file behind, so that the name then stands for a missing file.
bool WriteFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(kDataText.data(), 1, kDataText.size(), f) == kDataText.size();
  if (std::fclose(f) == 0 && written) return true;
  unlink(path.c_str());
  return false;
}

// A private directory that holds only the data files, so that a fuzzed file
// name can only ever reach a file made here, or nothing.
struct Sandbox {
  std::string dir;
  std::string dataFile;
  Sandbox() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/mirvo-fuzz-args.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir = pattern;
    dataFile = dir + "/data";
    if (!WriteFile(dataFile)) std::abort();
  }
  ~Sandbox() {
    unlink(dataFile.c_str());
    rmdir(dir.c_str());
  }
};

enum class Verdict { kNone, kNotice, kUsage };

// What the command line alone decides, from the rules of the parser: the
// usage error it must raise (in *message: message, blank, detail), the
// notice, or neither (and then the output format).
// Printable ASCII as it is, every other byte as \xNN: how messages show
// arguments.
std::string Shown(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && u < 0x7f) {
      s += ch;
    } else {
      s += "\\x";
      s += kHex[u >> 4];
      s += kHex[u & 15];
    }
  }
  return s;
}

// A decimal number of at most 20 digits within [least, most].
bool InRange(const std::string& value, unsigned long long least, unsigned long long most) {
  if (value.empty() || value.size() > 20) return false;
  unsigned long long n = 0;
  for (const char ch : value) {
    if (ch < '0' || ch > '9') return false;
    const unsigned long long d = static_cast<unsigned long long>(ch - '0');
    if (n > (~0ull - d) / 10) return false;
    n = n * 10 + d;
  }
  return n >= least && n <= most;
}

// Options whose checks this model does not follow: a command line with any
// of them is held only to the invariants of every run.
bool Unmodelled(const std::vector<std::string>& args) {
  static const std::set<std::string> options = {
      "-column", "-header", "-sep",  "-missing", "-ordinal", "-delay",
      "-bins",   "-binning", "-keep", "-params", "-by", "-fasta", "-manifest", "-pool",
      "-html",   "-decimal", "-ties", "-amplitude", "-na", "-bootstrap", "-te", "-given", "-k", "-mi", "-lags"};
  for (const std::string& a : args) {
    if (options.count(a)) return true;
  }
  return false;
}

Verdict Judge(const std::vector<std::string>& args, bool fileExists, bool isDirectory,
              std::string* message, Format* format) {
  if (args.empty()) {
    *message = "Insufficient arguments: file name required as first argument. ";
    return Verdict::kUsage;
  }
  if (args[0] == "-@") return Verdict::kNotice;
  if (!fileExists) {
    *message =
        "Data file not found:  " + Shown(args[0]) + (isDirectory ? " (Is a directory)" : "");
    return Verdict::kUsage;
  }
  // The ranges of the options that take a count or a seed.
  const std::map<std::string, std::pair<unsigned long long, unsigned long long>> ranges = {
      {"-max", {1, 1000000000}},    {"-order", {1, 1000000000}}, {"-skip", {0, 1000000000}},
      {"-shuffle", {1, 100000000}}, {"-threads", {1, 1024}},     {"-seed", {0, ~0ull}},
  };
  bool csv = false, json = false, Ao = false, tokens = false, aggregated = false;
  std::map<std::string, unsigned long long> given;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-@") return Verdict::kNotice;
    if (a == "-Ar" || a == "-Ae" || a == "-Az") aggregated = true;
    if (a == "-cnz" || a == "-Ar" || a == "-Ae" || a == "-Az" || a == "-x") continue;
    if (a == "-tokens") {
      tokens = true;
      continue;
    }
    if (a == "-Ao" || a == "-csv" || a == "-json") {
      (a == "-Ao" ? Ao : a == "-csv" ? csv : json) = true;
      continue;
    }
    if (a == "-c" || a == "-p" || ranges.count(a)) {
      if (i + 1 == args.size()) {
        *message = "Missing parameter after optional argument:  " + a;
        return Verdict::kUsage;
      }
      const std::string& value = args[++i];
      if (ranges.count(a)) {
        const auto [least, most] = ranges.at(a);
        if (!InRange(value, least, most)) {
          *message = "Invalid value for optional argument " + a + ":  " + Shown(value);
          return Verdict::kUsage;
        }
        given[a] = std::stoull(value);
      }
      continue;
    }
    *message = (!a.empty() && a[0] == '-' ? "Unrecognized optional argument:  "
                                          : "Unrecognized argument:  ") +
               Shown(a);
    return Verdict::kUsage;
  }
  const bool max = given.count("-max"), order = given.count("-order");
  const bool shuffle = given.count("-shuffle");
  if (csv && json) {
    *message = "Optional arguments -csv and -json cannot be combined. ";
  } else if (Ao && (csv || json)) {
    *message = std::string("No statistics to write with -Ao for optional argument:  ") +
               (csv ? "-csv" : "-json");
  } else if ((tokens || max) && (aggregated || Ao)) {
    *message = tokens ? "Optional argument -tokens cannot be combined with:  "
                      : "Optional argument -max cannot be combined with:  ";
  } else if (Ao && (order || shuffle)) {
    *message = "No statistics to test with -Ao for optional argument:  ";
  } else if (given.count("-skip") && !order) {
    *message = "Optional argument -skip needs:  -order";
  } else if ((given.count("-seed") || given.count("-threads")) && !shuffle) {
    *message = "Optional argument ";
  } else if (given.count("-skip") && given["-skip"] < given["-order"]) {
    *message = "Optional argument -skip must not be below the order:  ";
  } else {
    *format = csv ? Format::kCsv : json ? Format::kJson : Format::kText;
    return Verdict::kNone;
  }
  return Verdict::kUsage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sandbox sandbox;
  if (size == 0) return 0;

  std::vector<std::string> args;
  if (data[0] & 1) args.push_back(sandbox.dataFile);
  if (size > 1) {
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t start = 0;;) {
      const size_t nul = rest.find('\0', start);
      const size_t end = nul == std::string_view::npos ? rest.size() : nul;
      args.emplace_back(rest.substr(start, end - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  // A fuzzed file name is looked up inside the sandbox only; "-@" stays
  // as it is, since there it is the notice option.
  std::string made;
  if (!(data[0] & 1) && !args.empty() && args[0] != "-@") {
    std::string name = args[0];
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    args[0] = sandbox.dir + "/" + name;
    if ((data[0] & 2) && !name.empty() && name != "." && name != ".." &&
        args[0] != sandbox.dataFile && WriteFile(args[0])) {
      made = args[0];
    }
  }
  // The page of -html is written inside the sandbox only, whatever path
  // the input names: a fuzzed path could be any file.
  const std::string page = sandbox.dir + "/page.html";
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-html" && !args[i + 1].empty()) args[++i] = page;
  }
  const bool fileExists = !args.empty() && (args[0] == sandbox.dataFile || args[0] == made);
  const bool isDirectory = !args.empty() && (args[0] == sandbox.dir + "/" ||
                                             args[0] == sandbox.dir + "/." ||
                                             args[0] == sandbox.dir + "/..");

  std::string message;
  Format format = Format::kText;
  const bool unmodelled = Unmodelled(args);
  const Verdict verdict =
      unmodelled ? Verdict::kNone : Judge(args, fileExists, isDirectory, &message, &format);
  // A valid count is still valid when smaller: keep the surrogate work short.
  if (verdict == Verdict::kNone) {
    for (size_t i = 1; i + 1 < args.size(); ++i) {
      const std::string& a = args[i];
      if (a != "-c" && a != "-p" && a != "-max" && a != "-order" && a != "-skip" &&
          a != "-seed" && a != "-shuffle" && a != "-threads") {
        continue;
      }
      if ((a == "-shuffle" || a == "-threads") && args[i + 1].size() > 1) args[i + 1] = "9";
      ++i;
    }
  }
  const RunResult r = Run(args);
  if (!made.empty()) unlink(made.c_str());
  unlink(page.c_str());
  Require(r.status == 0 || r.status == 1, "exit status is neither 0 nor 1");
  if (unmodelled) {
    if (r.status == 1) {
      Require(StartsWith(r.err, kErrorLead) && EndsWith(r.err, kExitBanner),
              "error text not in the error format", r.err);
    }
    return 0;
  }
  switch (verdict) {
    case Verdict::kUsage:
      Require(r.status == 1, "bad command line accepted", r.out);
      Require(StartsWith(r.err, std::string(kErrorLead) + message) &&
                  r.err.find("\n" + std::string(kUsageLine)) != std::string::npos,
              "usage error without its message or usage line", r.err);
      break;
    case Verdict::kNotice: {
      // Where the notice goes: a JSON document under -json, standard error
      // under -csv (a value of -c, -p and the like is not an option).
      bool csv = false, json = false;
      for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-c" || a == "-p" || a == "-max" || a == "-order" || a == "-skip" ||
            a == "-shuffle" || a == "-seed" || a == "-threads") {
          ++i;
        } else if (a == "-csv" || a == "-json") {
          (a == "-csv" ? csv : json) = true;
        }
      }
      Require(r.status == 0, "notice option did not end the run", r.err);
      if (json) {
        Require(StartsWith(r.out, "{\"version\":\"2.4\",\"notice\":\"") && r.err.empty(),
                "notice not written as JSON", r.out);
      } else {
        const std::string& text = csv ? r.err : r.out;
        Require((!csv || r.out.empty()) && (csv || r.err.empty()), "notice on the wrong stream",
                r.out + r.err);
        Require(text.find("(ver. 2.4): ") != std::string::npos && EndsWith(text, "\n\n"),
                "notice not written", text);
      }
      break;
    }
    case Verdict::kNone:
      CheckRun(r, format);
      Require(r.err.find(kUsageLine) == std::string::npos, "usage line after a valid command line",
              r.err);
      break;
  }
  return 0;
}
