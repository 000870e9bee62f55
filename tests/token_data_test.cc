// The token reader: what a token is, comments, the codes in order of first
// appearance, and its errors.
#include "input/token_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "input/code_sequence.h"
#include "run_test_support.h"

namespace mirvo {
namespace {

// What one read gives back: tokens[i] and counts[i] describe the same state, in order of first
// appearance.
struct Read {
  std::string codes;
  std::vector<std::string> tokens;
  std::vector<int64_t> counts;
};

// Puts content through a real file and GetTokenData. A FatalError from the read passes through to
// the caller, which the Errors test relies on.
Read ReadTokens(const std::string& content, int maxLength = 2700) {
  const std::string path = testing::WriteTempFile("tokens.txt", content);
  DataFile file;
  EXPECT_TRUE(file.Open(path));
  CodeSequence seq;
  std::vector<TokenState> states;
  GetTokenData(file, maxLength, &seq, &states);
  Read r;
  r.codes = seq.codes;
  for (const TokenState& s : states) {
    r.tokens.push_back(s.token);
    r.counts.push_back(s.count);
  }
  // Reached only when the read did not throw, so each successful case also checks that K matches
  // the list of states, down to 0 for empty input.
  EXPECT_EQ(seq.K, static_cast<int>(states.size()));
  return r;
}

TEST(TokenDataTest, TokensAndCodes) {
  struct Case {
    const char* name;
    std::string content;
    std::string codes;
    std::vector<std::string> tokens;
  };
  // Repeated separators make no empty token: "a,b,,a" gives a, b, a. A # opens a comment only as
  // the first non-blank of its line; after "x y" it is a token with its own code, hence ABCD.
  const Case cases[] = {
      {"hypnogram", "W N1 N2 N3 REM N2 N2 W\n", "ABCDECCA", {"W", "N1", "N2", "N3", "REM"}},
      {"state numbers", "1 2 3 1 2 3 1 2", "ABCABCAB", {"1", "2", "3"}},
      {"commas and CRLF", "a,b,,a\r\nb , a\r\n", "ABABA", {"a", "b"}},
      {"comment lines", "# subject 12, night 1\n  # more\nx y # mid-line\n", "ABCD",
       {"x", "y", "#", "mid-line"}},
      {"CSV header is a token line", "state\n1\n1\n", "ABB", {"state", "1"}},
      {"no final newline, tabs", "up\tdown\tup", "ABA", {"up", "down"}},
      {"empty", "", "", {}},
      {"only a comment", "#1 2 3", "", {}},
      {"bytes kept as they are", "\xc3\xa9t\xc3\xa9 hiver \xc3\xa9t\xc3\xa9", "ABA",
       {"\xc3\xa9t\xc3\xa9", "hiver"}},
  };
  for (const Case& c : cases) {
    const Read r = ReadTokens(c.content);
    EXPECT_EQ(r.codes, c.codes) << c.name;
    EXPECT_EQ(r.tokens, c.tokens) << c.name;
  }
  // Counts follow first appearance, not size: W 2, N1 1, N2 3, N3 1, REM 1.
  EXPECT_EQ(ReadTokens("W N1 N2 N3 REM N2 N2 W").counts, (std::vector<int64_t>{2, 1, 3, 1, 1}));
}

TEST(TokenDataTest, FiftyTwoStatesUseEveryLetter) {
  std::string content;
  // s0 to s25 take A to Z and s26 to s51 take a to z; the blank after s51 adds no token.
  for (int i = 0; i < 52; ++i) content += "s" + std::to_string(i) + " ";
  const Read r = ReadTokens(content);
  EXPECT_EQ(r.codes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST(TokenDataTest, Errors) {
  // One state past the most: 65535 on lines of ten, then one more.
  std::string tooMany;
  for (int i = 0; i < kMaxStates; ++i) tooMany += "s" + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  // s65534 ends in a blank, so these tokens continue its line. s1 is already known and adds no
  // state; s65535 is the 65536th. The second case cuts the last 10 bytes, "s65535 s0" and the line
  // end, and puts a control byte token there.
  tooMany += "s1 s65535 s0\n";
  // 65535 / 10 + 1 = 6554: 6553 full lines of ten, then the line holding s65530 to s65534.
  const std::string line = std::to_string(kMaxStates / 10 + 1);
  struct Case {
    const char* name;
    std::string content;
    // 70000 leaves room for the 65538 tokens of tooMany, so the state limit is met before the
    // length limit.
    int maxLength;
    std::string message;
    std::string detail;
  };
  const Case cases[] = {
      {"a state too many", tooMany, 70000, "Maximum number of distinct tokens exceeded: ",
       "Max = 65535, token 65536 is \"s65535\" on line " + line + "."},
      {"a state too many, with a control byte", tooMany.substr(0, tooMany.size() - 10) + "\x1b[2J\n",
       70000, "Maximum number of distinct tokens exceeded: ",
       "Max = 65535, token 65536 is \"\\x1b[2J\" on line " + line + "."},
      {"too many tokens", "a b a b", 3, "Maximum list length exceeded: ", "Max = 3, length = 4."},
      {"token too long", "a\n\nb" + std::string(256, 'x'), 2700, "Maximum token length exceeded: ",
       "line 3, max = 256."},
  };
  for (const Case& c : cases) {
    try {
      ReadTokens(c.content, c.maxLength);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
      EXPECT_EQ(e.detail(), c.detail) << c.name;
    }
  }
  // 256 bytes is still a token.
  EXPECT_EQ(ReadTokens(std::string(256, 'x')).codes, "A");
}

}  // namespace
}  // namespace mirvo
