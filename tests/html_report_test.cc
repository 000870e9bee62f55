// The HTML page of -html: written beside an unchanged standard output,
// refused where there is nothing to draw, and its text escaped.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

TEST(HtmlReportTest, StandardOutputIsWhatItIsWithoutThePage) {
  const std::string data = WriteTempFile("page.txt", "ABAABBABABBBAABABAABBBABAB\n");
  // One case each for the text report, CSV and JSON, since the page must leave all three
  // unchanged.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-c", "4"}, {"-c", "3", "-x", "-csv"},
                                             {"-c", "3", "-order", "2", "-json"}}) {
    std::vector<std::string> plain = {data};
    plain.insert(plain.end(), options.begin(), options.end());
    // The second run repeats the first one's arguments and only appends -html, so any difference
    // in output comes from the page.
    std::vector<std::string> paged = plain;
    const std::string page = ScratchDir() + "/page.html";
    paged.insert(paged.end(), {"-html", page});
    const RunResult a = RunBinary(plain), b = RunBinary(paged);
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out) << options[0];
    EXPECT_EQ(a.err, b.err);
    const std::string html = ReadFile(page);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    // Self-contained: nothing fetched, nothing run.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // These searches cover the whole page, including text taken from the run. The data and file
    // name used here contain neither string, so a hit means the page itself refers to something
    // outside.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
  }
}

TEST(HtmlReportTest, RefusedOrUnwritable) {
  const std::string data = WriteTempFile("page2.txt", "ABAABBAB\n");
  struct Case {
    std::vector<std::string> args;
    // Looked up anywhere in standard error, so a message may stop before the end of its line. The
    // one for "-" includes the newline to pin down where the reported value ends.
    std::string message;
  };
  const std::vector<Case> cases = {
      {{data, "-html", ScratchDir() + "/no/such/dir/p.html"},
       "MIRVO error: Cannot write the HTML report:  " + ScratchDir() +
           "/no/such/dir/p.html (No such file or directory)"},
      {{data, "-Ao", "-html", "p.html"},
       "MIRVO error: No statistics to write with -Ao for optional argument:  -html"},
      {{data, "-fasta", "-html", "p.html"},
       "MIRVO error: Optional argument -html with many series needs:  -pool"},
      {{data, "-html", ""}, "MIRVO error: Invalid value for optional argument -html: "},
      // Standard output carries the report; "-" would be a file of that name.
      {{data, "-html", "-"}, "MIRVO error: Invalid value for optional argument -html:  -\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The page never replaces what the run reads, and its path is tried before
// anything is read: a refused or failed run leaves every file as it was.
TEST(HtmlReportTest, NeverOverwritesAnInputAndFailsFirst) {
  const std::string data = WriteTempFile("inputs-data.txt", "ABAABBABAB\n");
  const std::string other = WriteTempFile("inputs-other.txt", "AABBAABB\n");
  // The manifest holds one path per line, so a run given this list reads three files, and -html
  // must refuse each of them.
  const std::string list = WriteTempFile("inputs-list.txt", data + "\n" + other + "\n");
  const std::string old = WriteTempFile("inputs-old.html", "an older page\n");
  const std::string fresh = ScratchDir() + "/inputs-fresh.html";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // Passed to RunBinary as its second argument. Only the case whose data argument is "-" sets
    // it, to the same file that -html names.
    std::string stdinPath;
    // The end of the error line: the check below adds a newline, so nothing may follow the reason
    // in brackets.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the data file", {data, "-c", "2", "-html", data}, "", data + " (it is the data file)"},
      {"the data file by another path",
       {data, "-c", "2", "-html", ScratchDir() + "/./inputs-data.txt"},
       "",
       "/./inputs-data.txt (it is the data file)"},
      {"standard input's file", {"-", "-c", "2", "-html", data}, data,
       data + " (it is the data file)"},
      {"a listed file",
       {list, "-manifest", "-pool", "-c", "2", "-html", other},
       "",
       other + " (it is a listed data file)"},
      {"the manifest", {list, "-manifest", "-pool", "-html", list}, "",
       list + " (it is the data file)"},
      {"an unwritable path before the reading",
       {data, "-shuffle", "999", "-html", ScratchDir() + "/no/such/dir/p.html"},
       "",
       "/no/such/dir/p.html (No such file or directory)"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args, c.stdinPath);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("MIRVO error: Cannot write the HTML report:  "), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << c.name << ": " << r.err;
    // Without the reading notice on standard output, the refusal is known to have come before the
    // data was read.
    EXPECT_EQ(r.out.find("MIRVO: Reading"), std::string::npos) << c.name;
  }
  // Compared once after all cases, which share these files, so damage done by any one of them
  // shows here.
  EXPECT_EQ(ReadFile(data), "ABAABBABAB\n");
  EXPECT_EQ(ReadFile(other), "AABBAABB\n");
  EXPECT_EQ(ReadFile(list), data + "\n" + other + "\n");

  // A run that fails after the page was opened: an old page stays as it
  // was, a new one is not left behind.
  const std::string missing = WriteTempFile("inputs-missing.txt", data + "\nno-such-file\n");
  // The manifest's first entry exists and its second does not, so the run fails on the list and
  // not on the page's path. Nothing earlier in this test writes to the fresh path; otherwise its
  // absence below would prove nothing.
  for (const std::string& page : {old, fresh}) {
    const RunResult r = RunBinary({missing, "-manifest", "-pool", "-html", page});
    EXPECT_EQ(r.status, 1) << page;
    EXPECT_NE(r.err.find("Listed data file not found"), std::string::npos) << r.err;
  }
  // Has to come before the successful run below, which replaces this text.
  EXPECT_EQ(ReadFile(old), "an older page\n");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // And a run that ends well replaces the old page.
  ASSERT_EQ(RunBinary({data, "-c", "2", "-html", old}).status, 0);
  EXPECT_EQ(ReadFile(old).rfind("<!DOCTYPE html>\n", 0), 0u);
}

// Tests the escaping function alone, then a whole page that receives markup characters by two
// routes: the data file's name and its tokens.
TEST(HtmlReportTest, NamesAndTokensAreEscaped) {
  // The ampersand must not be escaped after the other characters: the &lt; made from the first one
  // would then become &amp;lt;.
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  const std::string data = WriteTempFile("<b>&x.txt", "<i> <i> a&b <i> a&b </i>\n");
  const std::string page = ScratchDir() + "/escaped.html";
  const RunResult r = RunBinary({data, "-tokens", "-c", "2", "-html", page});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = ReadFile(page);
  // The page's own markup must not use plain i or b tags either, as these searches cannot tell
  // them from unescaped input.
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The absence checks alone would also pass if the tokens were left out of the page, so their
  // escaped forms must be found.
  EXPECT_NE(html.find("&lt;i&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&amp;b"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::testing
