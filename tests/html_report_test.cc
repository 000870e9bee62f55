// The HTML page of -html: written beside an unchanged standard output,
// refused where there is nothing to draw, and its text escaped.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

TEST(HtmlReportTest, StandardOutputIsWhatItIsWithoutThePage) {
  const std::string data = WriteTempFile("page.txt", "ABAABBABABBBAABABAABBBABAB\n");
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-c", "4"}, {"-c", "3", "-x", "-csv"},
                                             {"-c", "3", "-order", "2", "-json"}}) {
    std::vector<std::string> plain = {data};
    plain.insert(plain.end(), options.begin(), options.end());
    std::vector<std::string> paged = plain;
    const std::string page = ScratchDir() + "/page.html";
    paged.insert(paged.end(), {"-html", page});
    const RunResult a = RunBinary(plain), b = RunBinary(paged);
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out) << options[0];
    EXPECT_EQ(a.err, b.err);
    const std::string html = ReadFile(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    // Self-contained: nothing fetched, nothing run.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
  }
}

TEST(HtmlReportTest, RefusedOrUnwritable) {
  const std::string data = WriteTempFile("page2.txt", "ABAABBAB\n");
  struct Case {
    std::vector<std::string> args;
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
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(HtmlReportTest, NamesAndTokensAreEscaped) {
  EXPECT_EQ(HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  const std::string data = WriteTempFile("<b>&x.txt", "<i> <i> a&b <i> a&b </i>\n");
  const std::string page = ScratchDir() + "/escaped.html";
  const RunResult r = RunBinary({data, "-tokens", "-c", "2", "-html", page});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = ReadFile(page);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;i&gt;"), std::string::npos);
  EXPECT_NE(html.find("a&amp;b"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::testing
