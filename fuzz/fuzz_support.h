// Helpers shared by the fuzz targets: an in-memory data file, one in-process
// run, and the invariants every run must keep.
#ifndef MIRVO_FUZZ_FUZZ_SUPPORT_H_
#define MIRVO_FUZZ_FUZZ_SUPPORT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "run/driver.h"

namespace mirvo_fuzz {

inline constexpr std::string_view kExitBanner = "\nExiting: MIRVO ver. 2.4 (Talvenics).\n\n";
inline constexpr std::string_view kErrorLead = "\nMIRVO error: ";
inline constexpr std::string_view kUsageLine =
    "MIRVO usage: mirvo filename [-p numpartials] [-c numcvalues] [-Ar] [-Ae] [-Az] [-Ao]\n";

// A broken invariant is a finding: say which one and let the fuzzer record
// the input.
[[noreturn]] inline void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n--- text (first 2000 bytes) ---\n%.*s\n",
               what, static_cast<int>(text.size() < 2000 ? text.size() : 2000), text.data());
  std::abort();
}

inline void Require(bool ok, const char* what, std::string_view text = {}) {
  if (!ok) Fail(what, text);
}

inline bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

inline bool StartsWith(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// The data file of a run: one memfd per process, rewritten for every input,
// so nothing touches the disk and no path is shared between processes.
class MemFile {
 public:
  MemFile() {
    fd_ = memfd_create("mirvo-fuzz-data", 0);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void Set(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  const std::string& path() const { return path_; }
  // Puts the content on standard input, read from its start.
  void AsStandardInput() const {
    if (lseek(fd_, 0, SEEK_SET) != 0 || dup2(fd_, STDIN_FILENO) != STDIN_FILENO) std::abort();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// One whole run, in process, as "mirvo args...".
inline RunResult Run(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  argv.push_back("mirvo");
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  mirvo::Output out;
  mirvo::Output err;
  RunResult r;
  r.status = mirvo::RunMirvo(static_cast<int>(argv.size() - 1), argv.data(), out, err);
  r.out = out.text();
  r.err = err.text();
  return r;
}

// A NaN printed as a number: a whitespace-separated token "nan" or "-nan"
// that is not the first of its line (the first holds the pattern or line
// text, which may well spell "nan").
inline bool PrintsNan(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    bool first = true;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i == start) break;
      const std::string_view token = line.substr(start, i - start);
      if (!first && (token == "nan" || token == "-nan")) return true;
      first = false;
    }
    pos = eol + 1;
  }
  return false;
}

// What standard output carries: the text report, or under -csv / -json the
// table or document alone.
enum class Format { kText, kCsv, kJson };

inline Format FormatOf(const std::vector<std::string>& args) {
  Format f = Format::kText;
  for (const std::string& a : args) {
    if (a == "-csv") f = Format::kCsv;
    if (a == "-json") f = Format::kJson;
  }
  return f;
}

// A strict JSON checker (RFC 8259): one value, then only white space.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view s) : s_(s) {}
  bool Document() {
    Space();
    if (!Value(0)) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  bool Value(int depth) {
    if (depth > 64 || i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{': return Container('}', depth, true);
      case '[': return Container(']', depth, false);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }
  bool Container(char close, int depth, bool object) {
    ++i_;
    Space();
    if (Eat(close)) return true;
    for (;;) {
      if (object) {
        if (i_ >= s_.size() || s_[i_] != '"' || !String()) return false;
        Space();
        if (!Eat(':')) return false;
        Space();
      }
      if (!Value(depth + 1)) return false;
      Space();
      if (Eat(close)) return true;
      if (!Eat(',')) return false;
      Space();
    }
  }
  bool String() {
    ++i_;
    while (i_ < s_.size()) {
      const unsigned char ch = static_cast<unsigned char>(s_[i_]);
      if (ch == '"') {
        ++i_;
        return true;
      }
      if (ch < 0x20) return false;
      if (ch == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      if (ch < 0x80) {
        ++i_;
        continue;
      }
      if (!Utf8()) return false;
    }
    return false;
  }
  // One well-formed UTF-8 sequence of two to four bytes.
  bool Utf8() {
    const unsigned char b = static_cast<unsigned char>(s_[i_]);
    const int n = b >= 0xC2 && b <= 0xDF   ? 2
                  : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4
                                           : 0;
    if (n == 0 || i_ + n > s_.size()) return false;
    uint32_t cp = b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(s_[i_ + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i_ += n;
    return true;
  }
  bool Number() {
    Eat('-');
    if (!Eat('0') && !Digits()) return false;
    if (Eat('.') && !Digits()) return false;
    if (Eat('e') || Eat('E')) {
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool Digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool Eat(char ch) {
    if (i_ < s_.size() && s_[i_] == ch) {
      ++i_;
      return true;
    }
    return false;
  }
  void Space() {
    while (i_ < s_.size() && std::string_view(" \t\n\r").find(s_[i_]) != std::string_view::npos) {
      ++i_;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// The input as every reader sees it: without the UTF-8 byte-order mark
// that may open it.
inline std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// The CSV table: a header that starts with the nine final columns, then
// rows of as many fields as the header names (the options add columns),
// every line ended by CR LF, no NaN.
inline bool CsvOk(std::string_view text) {
  constexpr std::string_view kHeader = "C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs";
  if (!StartsWith(text, kHeader)) return false;
  const size_t headerEnd = text.find("\r\n");
  if (headerEnd == std::string_view::npos) return false;
  const auto commasOf = [](std::string_view line) {
    size_t commas = 0;
    for (const char ch : line) commas += ch == ',' ? 1 : 0;
    return commas;
  };
  const size_t commas = commasOf(text.substr(0, headerEnd));
  for (size_t pos = headerEnd + 2; pos < text.size();) {
    const size_t eol = text.find("\r\n", pos);
    if (eol == std::string_view::npos) return false;
    const std::string_view row = text.substr(pos, eol - pos);
    if (commasOf(row) != commas || row.find("nan") != std::string_view::npos) return false;
    pos = eol + 2;
  }
  return true;
}

// The invariants of every run that reads a data file: status 0 or 1; an
// error is reported in the error format and nothing else; a complete run
// ends with the exit banner and prints no NaN, or under -csv / -json writes
// a well-formed table or document and nothing else.
inline void CheckRun(const RunResult& r, Format format) {
  Require(r.status == 0 || r.status == 1, "exit status is neither 0 nor 1");
  if (r.status == 1) {
    Require(StartsWith(r.err, kErrorLead), "error text does not start with the error lead", r.err);
    Require(EndsWith(r.err, kExitBanner), "error text does not end with the exit banner", r.err);
    return;
  }
  // A complete run writes at most one warning line on standard error.
  Require(r.err.empty() || (StartsWith(r.err, "MIRVO warning: ") &&
                            r.err.find('\n') == r.err.size() - 1),
          "status 0 but error text written", r.err);
  switch (format) {
    case Format::kText:
      Require(EndsWith(r.out, kExitBanner), "output does not end with the exit banner", r.out);
      Require(!PrintsNan(r.out), "output prints nan", r.out);
      break;
    case Format::kCsv:
      Require(CsvOk(r.out), "malformed CSV", r.out);
      break;
    case Format::kJson:
      Require(JsonChecker(r.out).Document() && EndsWith(r.out, "}\n"), "malformed JSON", r.out);
      break;
  }
}

// C-locale white space, which separates the lines of an aggregated file.
inline bool IsSpace(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

inline bool IsLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

}  // namespace mirvo_fuzz

#endif  // MIRVO_FUZZ_FUZZ_SUPPORT_H_
