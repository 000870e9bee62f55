// Many series in one run: FASTA records, groups of a table and listed
// files, each analysed apart or pooled into one series of segments.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "run_test_support.h"

namespace mirvo::testing {
namespace {

// The CSV rows of a run, without the head.
std::vector<std::string> Rows(const std::string& csv) {
  std::vector<std::string> rows;
  size_t at = csv.find("\r\n");
  while (at != std::string::npos && at + 2 < csv.size()) {
    const size_t next = csv.find("\r\n", at + 2);
    rows.push_back(csv.substr(at + 2, next - at - 2));
    at = next;
  }
  return rows;
}

// Field k (from 0) of a CSV row without quotes.
std::string Field(const std::string& row, int k) {
  size_t start = 0;
  for (int i = 0; i < k; ++i) start = row.find(',', start) + 1;
  return row.substr(start, row.find(',', start) - start);
}

TEST(FastaTest, RecordsAreSeriesAndUnknownBasesEndSegments) {
  // r1: "ACGTAC" then N (dropped) then "gtacgt" folded: segments 6 and 6,
  // wrapped over two lines; r2: "AAAA", R, "CC", '-', "G": 4, 2 and 1.
  const std::string path = WriteTempFile("two.fa",
                                         "; a comment line\n"
                                         ">r1 the first record\n"
                                         "ACGTACNgta\n"
                                         "cgt\n"
                                         ">r2\n"
                                         "AAAARCC-G\n");
  const RunResult r = RunBinary({path, "-fasta", "-c", "3", "-csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), "series,C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs");
  struct Row {
    const char* series;
    int C;
    int nStar;  // sum over segments of n - C + 1 where positive
  };
  const std::vector<Row> want = {{"r1", 1, 12}, {"r1", 2, 10}, {"r1", 3, 8},
                                 {"r2", 1, 7},  {"r2", 2, 4},  {"r2", 3, 2}};
  const std::vector<std::string> rows = Rows(r.out);
  ASSERT_EQ(rows.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Field(rows[i], 0), want[i].series) << rows[i];
    EXPECT_EQ(Field(rows[i], 1), std::to_string(want[i].C)) << rows[i];
    EXPECT_EQ(Field(rows[i], 7), std::to_string(want[i].nStar)) << rows[i];
  }
  const RunResult json = RunBinary({path, "-fasta", "-c", "2", "-json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"series\":\"r1\",\"segments\":2,\"dropped\":1,"), std::string::npos);
  EXPECT_NE(json.out.find("{\"series\":\"r2\",\"segments\":3,\"dropped\":2,"), std::string::npos);
  const RunResult text = RunBinary({path, "-fasta", "-c", "2", "-x", "-p", "-1"});
  EXPECT_NE(text.out.find("MIRVO: 2 records; 3 bytes of sequence other than A, C, G and T "
                          "dropped, each ending a segment."),
            std::string::npos);
  EXPECT_NE(text.out.find("MIRVO: Series 2 of 2: r2\nMIRVO: 3 segments, 2 bytes dropped.\n"),
            std::string::npos);
  EXPECT_NE(text.out.find("Lempel-Ziv complexity: not computed for a series of several segments"),
            std::string::npos);
  // One exit banner, after the last series.
  EXPECT_EQ(text.out.find(kExitBanner), text.out.size() - kExitBanner.size());
}

TEST(FastaTest, NoRecordsIsATableWithItsHeadOnly) {
  const RunResult r = RunOnContent("", {"-fasta", "-csv"}, "empty.fa");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "series,C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs\r\n");
  const RunResult json = RunOnContent("", {"-fasta", "-json"}, "empty.fa");
  EXPECT_EQ(json.out, "{\"results\":[\n]}\n");
}

TEST(ManySeriesTest, OneSegmentIsTheRunOfThatSeriesAlone) {
  // The same 40 codes as a plain letters file, a FASTA record and one group
  // of a table: the same rows to the last digit.
  const std::string codes = "ACGTTGCAACGTACGGTACCATGACGTAGCTAGCTAACGT";
  std::string table = "id,base\n";
  for (const char ch : codes) table += std::string("n1,") + ch + "\n";
  const RunResult plain = RunOnContent(codes, {"-c", "6", "-csv", "-x"}, "plain.txt");
  const RunResult fasta = RunOnContent(">n1\n" + codes + "\n", {"-fasta", "-c", "6", "-csv", "-x"},
                                       "one.fa");
  const RunResult grouped =
      RunOnContent(table, {"-column", "base", "-by", "id", "-c", "6", "-csv", "-x"}, "one.csv");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> want = Rows(plain.out);
  for (const RunResult* run : {&fasta, &grouped}) {
    ASSERT_EQ(run->status, 0) << run->err;
    const std::vector<std::string> rows = Rows(run->out);
    ASSERT_EQ(rows.size(), want.size()) << run->out;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], "n1," + want[i]);
  }
}

// The pattern counts of length C of each document in a JSON text, by
// series (or "" for a document without one), from the partial tables.
std::map<std::string, std::map<std::string, int>> CountsOf(const std::string& json, int C) {
  std::map<std::string, std::map<std::string, int>> counts;
  std::string series;
  const std::string head = "{\"C\":" + std::to_string(C) + ",\"patterns\":[";
  for (size_t at = 0; (at = json.find('{', at)) != std::string::npos; ++at) {
    if (json.compare(at, 11, "{\"series\":\"") == 0) {
      series = json.substr(at + 11, json.find('"', at + 11) - at - 11);
    }
    if (json.compare(at, head.size(), head) != 0) continue;
    const size_t end = json.find("]}", at);
    for (size_t p = json.find("\"text\":\"", at); p < end; p = json.find("\"text\":\"", p + 1)) {
      const std::string text = json.substr(p + 8, json.find('"', p + 8) - p - 8);
      const size_t c = json.find("\"count\":", p) + 8;
      counts[series][text] += std::stoi(json.substr(c));
    }
  }
  return counts;
}

TEST(ManySeriesTest, PooledCountsAreTheSumOfEachSeriesCounts) {
  // Two nights; the concatenation would add the bridging pattern "RW" (the
  // last stage of night 1, then the first of night 2), which no night has.
  const std::string table =
      "night,stage\n1,W\n1,N\n1,N\n1,R\n2,W\n2,W\n2,N\n1,R\n2,N\n2,N\n";
  const std::string path = WriteTempFile("nights.csv", table);
  const RunResult each = RunBinary({path, "-column", "stage", "-by", "night", "-c", "2", "-json"});
  const RunResult pooled =
      RunBinary({path, "-column", "stage", "-by", "night", "-c", "2", "-json", "-pool"});
  ASSERT_EQ(each.status, 0) << each.err;
  ASSERT_EQ(pooled.status, 0) << pooled.err;
  for (const int C : {1, 2}) {
    std::map<std::string, int> sum;
    for (const auto& [series, counts] : CountsOf(each.out, C)) {
      for (const auto& [text, n] : counts) sum[text] += n;
    }
    EXPECT_EQ(CountsOf(pooled.out, C)[""], sum) << "C = " << C;
  }
  // By hand: night 1 is W N N R R (W=A, N=B, R=C), night 2 W W N N N.
  const std::map<std::string, int> pairs = {{"AB", 2}, {"BB", 3}, {"BC", 1}, {"CC", 1}, {"AA", 1}};
  EXPECT_EQ(CountsOf(pooled.out, 2)[""], pairs);
  EXPECT_NE(pooled.out.find("\"N_star\":8"), std::string::npos);
}

TEST(ManySeriesTest, GroupsOfMoreStatesThanLettersKeepTheirNames) {
  // 60 labels over the table: the series are coded by state numbers, and
  // each series' patterns are named by the table's names.
  std::string table = "g,v\n";
  std::map<std::string, std::vector<std::string>> values;
  for (int i = 0; i < 300; ++i) {
    const std::string g = i % 3 == 0 ? "a" : "b";
    const std::string v = "s" + std::to_string((i * 37) % 60);
    table += g + "," + v + "\n";
    values[g].push_back(v);
  }
  const RunResult r = RunOnContent(table, {"-column", "v", "-by", "g", "-c", "2", "-json"},
                                   "many.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::map<std::string, int>> want;
  for (const auto& [g, v] : values) {
    for (size_t i = 0; i + 1 < v.size(); ++i) ++want[g][v[i] + "|" + v[i + 1]];
  }
  EXPECT_EQ(CountsOf(r.out, 2), want);
}

// Groups hold only the states they have: a table of 20,000 one-row groups
// over 20,000 labels runs in a small part of the 14 GB a copy of every
// name and a row of every count per group would take.
TEST(ManySeriesTest, GroupsHoldOnlyTheirOwnStates) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#else
  std::string table = "id,page\n";
  for (int i = 0; i < 20000; ++i) {
    table += "s" + std::to_string(i) + ",p" + std::to_string(i) + "\n";
  }
  const std::string path = WriteTempFile("sparse.csv", table);
  const std::string out = ScratchDir() + "/sparse.out";
  ASSERT_EQ(Shell("ulimit -v 1000000; \"$MIRVO\" " + path +
                  " -column page -by id -pool -max 20000 -c 1 -csv > " + out),
            0);
  // Every label once: Hs = ln 20000, df = K - 1.
  const std::vector<std::string> rows = Rows(ReadFile(out));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Field(rows[0], 5), "19999");
  EXPECT_NEAR(std::stod(Field(rows[0], 8)), std::log(20000.0), 1e-12);
  ASSERT_EQ(Shell("ulimit -v 1000000; \"$MIRVO\" " + path +
                  " -column page -by id -csv > " + out),
            0);
#endif
}

// Series from an input that may not end are all kept before the first is
// analysed, so their number is bounded: an endless stream of records,
// listed files or groups ends with one message instead of filling memory.
// The same input from a regular file is not bounded (it has an end).
TEST(ManySeriesTest, EndlessStreamsOfSeriesEnd) {
  struct Case {
    std::string name;
    std::string producer;
    std::string options;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"records", "yes \\>", "-fasta", "records"},
      {"listed files", "yes a.txt", "-manifest", "listed files"},
      {"groups", "(echo g,v; seq 1 1100000 | sed 's/$/,a/')", "-column v -by g", "groups"},
  };
  const std::string err = ScratchDir() + "/streams.err";
  for (const Case& c : cases) {
    const int status = Shell(c.producer + " 2>/dev/null | \"$MIRVO\" - " +
                             c.options + " -csv > /dev/null 2> " + err + "; test $? -eq 1");
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(ReadFile(err),
              "\nMIRVO error: Too many series in data file:  more than 1000000 " + c.what +
                  " from an input that may not end; read them from a file.\n" +
                  kBlankAndBanner)
        << c.name;
  }
}

TEST(ManifestTest, ANulInAPathIsAnError) {
  const std::string a = WriteTempFile("nul-a.txt", "ABAB\n");
  // The system would open "nul-a" for "nul-a\0.txt": another file.
  const std::string list =
      WriteTempFile("nul.lst", a + "\n" + ScratchDir() + "/nul-a" + std::string(1, '\0') + ".txt\n");
  const RunResult r = RunBinary({list, "-manifest", "-csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MIRVO error: NUL byte in a path of the manifest:  \"" + ScratchDir() +
                       "/nul-a\\x00.txt\" on line 2.\n"),
            std::string::npos)
      << r.err;
}

TEST(ManifestTest, PooledBinsSayTheirEdgesArePerSeries) {
  // Two files of values binned apart: [1,3) [3,4] and [10,30) [30,40], four
  // states in the pool, which the warning says.
  const std::string a = WriteTempFile("bins-a.txt", "1 2 3 4\n");
  const std::string b = WriteTempFile("bins-b.txt", "10 20 30 40\n");
  const std::string list = WriteTempFile("bins.lst", a + "\n" + b + "\n");
  const RunResult r = RunBinary({list, "-manifest", "-pool", "-bins", "2", "-c", "1", "-csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "MIRVO warning: the 2 series are binned each by its own quantiles, and the pool takes "
            "their bins as states by name (4 bins in all); for bins common to all, bin the values "
            "before pooling.\n");
  EXPECT_EQ(Field(Rows(r.out)[0], 5), "3");  // df = K - 1 over four states
}

TEST(ManifestTest, ListedFilesAreSeriesAndPoolByTheirLabels) {
  const std::string dir = ScratchDir() + "/listed";
  ASSERT_EQ(Shell("mkdir -p '" + dir + "'"), 0);
  WriteTempFile("listed/a.txt", "up up down up down\n");
  WriteTempFile("listed/b.txt", "down down up\n");
  // Relative to the list's folder; blank and '#' lines skipped.
  const std::string list = WriteTempFile("listed/list", "# two files\na.txt\n\nb.txt\n");
  const RunResult each = RunBinary({list, "-manifest", "-tokens", "-c", "1", "-csv"});
  ASSERT_EQ(each.status, 0) << each.err;
  const std::vector<std::string> rows = Rows(each.out);
  ASSERT_EQ(rows.size(), 2u) << each.out;
  EXPECT_EQ(Field(rows[0], 0), dir + "/a.txt");
  EXPECT_EQ(Field(rows[1], 0), dir + "/b.txt");
  // "down" is B in a.txt and A in b.txt: pooled by name, up 4 and down 4.
  const RunResult pooled = RunBinary({list, "-manifest", "-tokens", "-c", "1", "-json", "-pool"});
  ASSERT_EQ(pooled.status, 0) << pooled.err;
  const std::map<std::string, int> codes = {{"A", 4}, {"B", 4}};
  EXPECT_EQ(CountsOf(pooled.out, 1)[""], codes);
  EXPECT_NE(pooled.out.find("{\"token\":\"up\",\"code\":\"A\",\"count\":4"), std::string::npos)
      << pooled.out;
  const RunResult missing = RunOnContent("nowhere.txt\n", {"-manifest"}, "listed/bad");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Listed data file not found:  " + dir + "/nowhere.txt"), std::string::npos)
      << missing.err;
}

TEST(ManySeriesTest, RefusedCombinations) {
  const std::string fasta = WriteTempFile("refused.fa", ">a\nACGNACG\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{fasta, "-pool"}, "Optional argument -pool needs:  -fasta, -by or -manifest"},
      {{fasta, "-by", "id"}, "Optional argument -by needs:  -column"},
      {{fasta, "-column", "2", "-by", "1", "-bins", "3"},
       "Optional argument -by cannot be combined with:  -bins"},
      {{fasta, "-fasta", "-tokens"}, "Optional argument -fasta cannot be combined with:  -tokens"},
      {{fasta, "-manifest", "-fasta"},
       "Optional argument -manifest cannot be combined with:  -fasta"},
      {{fasta, "-fasta", "-shuffle", "9"},
       "Optional argument -shuffle needs a series of one segment:  a has 2."},
      {{fasta, "-fasta", "-pool", "-shuffle", "9"},
       "Optional argument -shuffle needs a series of one segment:  pooled has 2."},
      {{WriteTempFile("headless.fa", "ACGT\n>a\nACGT\n"), "-fasta"},
       "Not a FASTA file:  sequence before the first '>' line, on line 1."},
  };
  for (const Case& c : cases) {
    const RunResult r = RunBinary(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
  }
}

}  // namespace
}  // namespace mirvo::testing

namespace mirvo::testing {
namespace {

TEST(ManySeriesTest, PooledChainsAreTestedForOneChain) {
  // Two files: ABABAB... (always switching) and AABBAABB... Pooled, their
  // order-1 transitions differ, which the homogeneity test finds; a FASTA
  // record cut at N is fitted over its segments, one series, no test.
  std::string switching, pairs;
  for (int i = 0; i < 400; ++i) {
    switching.push_back("AB"[i % 2]);
    pairs.push_back("AB"[(i / 2) % 2]);
  }
  const std::string one = WriteTempFile("chain_one.txt", switching);
  const std::string two = WriteTempFile("chain_two.txt", pairs);
  const std::string list = WriteTempFile("chains.list", one + "\n" + two + "\n");
  const RunResult text = RunBinary({list, "-manifest", "-pool", "-order", "1", "-c", "2", "-p", "-1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("MIRVO: Do the 2 series follow one chain?"), std::string::npos);
  const RunResult json = RunBinary({list, "-manifest", "-pool", "-order", "1", "-c", "2", "-json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"series\":2,\"homogeneity\":[{\"k\":0,"), std::string::npos) << json.out;
  // At order 1: switching has A -> B always, pairs A -> A half the time.
  const size_t k1 = json.out.find("{\"k\":1,\"G\":");
  ASSERT_NE(k1, std::string::npos);
  const double G = std::stod(json.out.substr(k1 + 11));
  EXPECT_GT(G, 100);
  std::string bases;
  for (int i = 0; i < 400; ++i) bases.push_back("AC"[i % 2]);
  const std::string fasta = WriteTempFile("cut.fa", ">r\n" + bases + "NN" + bases + "\n");
  const RunResult record = RunBinary({fasta, "-fasta", "-order", "1", "-c", "2", "-json"});
  ASSERT_EQ(record.status, 0) << record.err;
  EXPECT_NE(record.out.find("\"markov_order\":"), std::string::npos);
  EXPECT_EQ(record.out.find("homogeneity"), std::string::npos);
  // 400 + 400 codes, the first of each segment context only.
  EXPECT_NE(record.out.find("\"observations\":798"), std::string::npos);
}

}  // namespace
}  // namespace mirvo::testing

namespace mirvo::testing {
namespace {

// Series analysed side by side write what they write one after the other:
// the same bytes, statuses and messages, with an error in the middle
// ending the run after the series before it, whatever the threads.
TEST(ManySeriesTest, SeriesOnThreadsWriteWhatTheyWriteInTurn) {
  std::string fasta, table = "id,st\n", list;
  SplitMix64 rng(12);
  for (int r = 0; r < 40; ++r) {
    fasta += ">r" + std::to_string(r) + " a record\n";
    const uint64_t n = rng.Below(300);
    for (uint64_t i = 0; i < n; ++i) fasta += "ACGTN"[rng.Below(5)];
    fasta += "\n";
  }
  for (int i = 0; i < 2000; ++i) {
    table += "g" + std::to_string(rng.Below(60)) + "," + "WNRX"[rng.Below(4)] + "\n";
  }
  std::vector<std::string> files;
  for (int f = 0; f < 30; ++f) {
    std::string codes;
    const uint64_t n = 1 + rng.Below(200);
    for (uint64_t i = 0; i < n; ++i) codes += "AB"[rng.Below(2)];
    files.push_back(WriteTempFile("threads-" + std::to_string(f) + ".txt", codes));
  }
  for (size_t f = 0; f < files.size(); ++f) list += (f == 17 ? "/nonexistent/listed.txt" : files[f]) + "\n";
  const std::string fa = WriteTempFile("threads.fa", fasta);
  const std::string csv = WriteTempFile("threads.csv", table);
  const std::string listed = WriteTempFile("threads-list.txt", list);
  const std::vector<std::vector<std::string>> runs = {
      {fa, "-fasta", "-c", "3"},
      {fa, "-fasta", "-c", "3", "-csv", "-x"},
      {fa, "-fasta", "-c", "2", "-json", "-shuffle", "9"},
      {csv, "-column", "st", "-by", "id", "-c", "2"},
      {csv, "-column", "st", "-by", "id", "-c", "3", "-json", "-bootstrap", "9"},
      {listed, "-manifest", "-c", "2"},
      {listed, "-manifest", "-c", "2", "-csv"},
      {listed, "-manifest", "-c", "2", "-json", "-x"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> one = args;
    one.insert(one.end(), {"-threads", "1"});
    const RunResult want = RunBinary(one);
    for (const char* threads : {"2", "7"}) {
      std::vector<std::string> many = args;
      many.insert(many.end(), {"-threads", threads});
      const RunResult got = RunBinary(many);
      const std::string what = ::testing::PrintToString(many);
      EXPECT_EQ(got.status, want.status) << what;
      EXPECT_EQ(got.out, want.out) << what;
      EXPECT_EQ(got.err, want.err) << what;
    }
    EXPECT_EQ(RunBinary(args).out, want.out) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace mirvo::testing
