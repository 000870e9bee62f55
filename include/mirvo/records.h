// The records shared by every stage of one analysis run, and the limits
// that bound them.
#ifndef MIRVO_RECORDS_H_
#define MIRVO_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// Printed by every banner and by the notice.
inline constexpr std::string_view kVersion = "2.4";

// Most codes a sequence may hold; a longer file is rejected.
inline constexpr int MAX_LIST_LENGTH = 2700;
// Longest pattern length analysed: half the longest sequence.
inline constexpr int MAX_C = MAX_LIST_LENGTH / 2;
// Distinct codes: the 52 ASCII letters.
inline constexpr int kMaxCodes = 52;
// Longest line (word) of an aggregated file.
inline constexpr int MAX_LINE_LENGTH = 80;
// Most lines an aggregated file may hold.
inline constexpr int MAX_LINES = 1000;
// Codes handed out to distinct lines; 'z', the 52nd letter, is kept back
// for the lines pooled under -Az.
inline constexpr int kMaxLineCodes = 51;
// One slot per character from 'A' to 'z' (the six between 'Z' and 'a'
// included), indexed by the character minus 'A'.
inline constexpr int kLetterSlots = 'z' - 'A' + 1;

// The order in which aggregated lines receive their codes.
inline constexpr std::string_view codeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

inline bool IsCodeLetter(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The series under analysis: one letter per time point, no terminator.
struct CodeSequence {
  std::array<char, MAX_LIST_LENGTH> codes{};
  int N = 0;  // list length
  int K = 0;  // distinct codes
  std::string_view View() const { return {codes.data(), static_cast<size_t>(N)}; }
};

// What the command line asked for; 0 in c or p means "not given".
struct RunOptions {
  std::string dataFile;
  int numcvalues = 0;
  int numpartials = 0;
  bool cnz = false;
  bool Ar = false;
  bool Ae = false;
  bool Az = false;
  bool Ao = false;
  // Machine-readable output instead of the text report.
  bool csv = false;
  bool json = false;
};

// One distinct pattern of a list. Its text is the view
// codes[offset .. offset + C - 1] of the sequence, C being the list's length.
struct PatternNode {
  int32_t offset = 0;  // first occurrence
  int32_t count = 0;   // occurrences ("Freq")
  char rep = '-';      // 'y' when the pattern followed by itself occurs
  float expFreq = 0;   // expected frequency ("Ex Freq")
  float prObs = 0;     // observed probability ("Pr-Obs")
  float shan = 0;      // Shannon term ("Shan")
  float sqDev = 0;     // deviation term ("Sq Dev")
};

// All distinct patterns of one length C.
struct PatternList {
  int length = 0;
  // Records that form the last cell of the chi^2 sum; the header's count
  // minus this is the degrees of freedom.
  float pooledCount = 0;
  std::vector<PatternNode> records;

  int count() const { return static_cast<int>(records.size()); }
  // Records at positions 0 .. cellLimit() carry their own cell's expected
  // frequency and deviation; those after it belong to the pooled cell. It
  // is also the degrees of freedom. Valid once pooledCount is set.
  int cellLimit() const { return count() - static_cast<int>(pooledCount); }
  std::string_view Text(const PatternNode& node, std::string_view codes) const {
    return codes.substr(static_cast<size_t>(node.offset), static_cast<size_t>(length));
  }
};

// One row of the final statistics, for one pattern length C.
struct FinalStatsRecord {
  int trM = 0;    // patterns whose doubled form occurs
  int df = 0;     // degrees of freedom
  int nStar = 0;  // windows of length C
  float Ht = 0;   // topological entropy, bits per code
  float Dl = 0;   // e raised to Ht
  float chi2 = 0;
  float phi2 = 0;  // chi2 per window
  float Hs = 0;    // Shannon entropy, natural units
};

// One distinct line of an aggregated file; the text views the reader's store.
struct LineNode {
  std::string_view text;
  char code = 0;
  int count = 0;
};

}  // namespace mirvo

#endif  // MIRVO_RECORDS_H_
