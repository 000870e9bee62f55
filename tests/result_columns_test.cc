// The table of result columns: its names and units are consistent, and
// what is generated from it (the CSV head, the fields of a row, the help's
// list of columns) is the text the readers of today's output rely on.
#include "report/result_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace mirvo::testing {
namespace {

using enum ResultTable;

// Names are the keys of JSON objects and numpy dicts, so one table holding
// a name twice would lose a column; and the package keeps one unit per
// name across its frames, so a name shared by two tables (C, df, p) must
// mean the same unit in both.
TEST(ResultColumnsTest, NamesAreUniquePerTableAndUnitsAgreeAcrossTables) {
  const std::set<std::string_view> units = {"", "nats", "bits", "bits per code", "codes"};
  std::map<ResultTable, std::set<std::string_view>> names;
  std::map<std::string_view, std::string_view> unitOf;
  for (const ResultColumn& c : ResultColumns()) {
    SCOPED_TRACE(std::string(TableName(c.table)) + "." + std::string(c.name));
    EXPECT_TRUE(names[c.table].insert(c.name).second) << "a name twice in one table";
    EXPECT_TRUE(units.contains(c.unit)) << c.unit;
    const auto [it, fresh] = unitOf.emplace(c.name, c.unit);
    EXPECT_EQ(it->second, c.unit) << "two units for one name";
    EXPECT_NE(c.value, nullptr);
    // Only the partial tables' own writers print text.
    EXPECT_TRUE(c.type != ColumnType::kText || c.table == kPartial);
    EXPECT_NE(c.where, 0u);
  }
  for (const ResultTable table : {kPartial, kFinal, kExtended, kSurrogate, kPermutation, kOrder}) {
    EXPECT_FALSE(names[table].empty()) << TableName(table);
  }
}

// The heads as the writer has always spelled them: the final columns,
// then -x's, -shuffle's and those of -ordinal with -x, in that order.
TEST(ResultColumnsTest, CsvHeadOfEachOptionSet) {
  const std::string final = "C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs";
  const std::string extended = ",p,h,E,Hs_MM,Hs_CS,log10_p,sparse,Hs_NSB,sd_NSB";
  const std::string surrogate =
      ",p_Hs,p_Ht,p_chi2,q025_Hs,q975_Hs,q025_h,q975_h,q025_chi2,q975_chi2";
  const std::string permutation = ",PE,PE_normalized,WPE,WPE_normalized,AAPE,AAPE_normalized";
  struct Case {
    const char* name;
    bool x, shuffle, ordinal;
    std::string head;
  };
  const Case cases[] = {
      {"plain", false, false, false, final},
      {"-x", true, false, false, final + extended},
      {"-shuffle", false, true, false, final + surrogate},
      {"-x -shuffle", true, true, false, final + extended + surrogate},
      {"-ordinal -x", true, false, true, final + extended + permutation},
      {"-ordinal -x -shuffle", true, true, true, final + extended + surrogate + permutation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvHead(CsvTables(c.x, c.shuffle, c.ordinal)), c.head) << c.name;
  }
  // The program picks those tables from its options.
  std::string values;
  for (int i = 0; i < 60; ++i) values += std::to_string((i * 37) % 11) + "\n";
  const std::string data = WriteTempFile("columns_values.txt", values);
  const RunResult r = RunBinary({data, "-ordinal", "3", "-c", "2", "-x", "-shuffle", "9", "-csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            final + extended + surrogate + permutation + "\r\n");
}

// One row through each generated form. Hs holds float(0.1): written as the
// float it is ("0.1") from a short series' list, as the double a wide one
// holds otherwise. Where the trace is zero Ht and Dl have no value.
TEST(ResultColumnsTest, RowFieldsInEachForm) {
  FinalStatsRecord f;
  f.C = 2;
  f.trM = 0;
  f.df = 3;
  f.nStar = 9;
  f.chi2 = 1.5;
  f.phi2 = 0.25;
  f.Hs = static_cast<float>(0.1);
  ExtendedStatsRecord x;
  x.h = 1.5;
  x.E = 0;
  x.HsMM = 1.25;
  x.HsCS = 1.375;
  x.sparse = true;
  ColumnRow row;
  row.final = &f;
  row.extended = &x;
  const auto written = [&](void (*write)(std::span<const ResultColumn* const>, const ColumnRow&,
                                         Output&),
                           ResultTable table, unsigned form) {
    Output out;
    write(ColumnsOf(table, form), row, out);
    return out.text();
  };
  EXPECT_EQ(written(WriteCsvFields, kFinal, kInCsv), "2,0,,,1.5,3,9,0.25,0.1");
  EXPECT_EQ(written(WriteCsvFields, kExtended, kInCsv), ",1.5,0,1.25,1.375,,true,,");
  EXPECT_EQ(written(WriteJsonMembers, kFinal, kInJson),
            "\"C\":2,\"trM\":0,\"Ht\":null,\"Dl\":null,\"chi2\":1.5,\"df\":3,\"N_star\":9,"
            "\"Phi2\":0.25,\"Hs\":0.1");
  EXPECT_EQ(written(WriteJsonMembers, kExtended, kInJson),
            "\"p\":null,\"h\":1.5,\"E\":0,\"Hs_MM\":1.25,\"Hs_CS\":1.375,\"log10_p\":null,"
            "\"sparse\":true,\"Hs_NSB\":null,\"sd_NSB\":null");
  EXPECT_EQ(written(WriteTextFields, kFinal, kEverywhere),
            "   2    0         -         -     1.500     3      9     0.250     0.100");
  f.wide = true;
  EXPECT_EQ(written(WriteCsvFields, kFinal, kInCsv), "2,0,,,1.5,3,9,0.25,0.10000000149011612");

  // An order row with its test, and the order 0 without one: the widths
  // of "%4d %16.4f %8.0f %12.4f %12.4f %12.4f %10.4f %6.0f %10.2e".
  MarkovOrderRow k2;
  k2.k = 2;
  k2.logLikelihood = -1234.56789;
  k2.parameters = 6;
  k2.aic = 2481.13578;
  k2.bic = 2500;
  k2.hqc = 2490.5;
  k2.G = 12.5;
  k2.df = 4;
  k2.p = 0.014;
  MarkovOrderRow k0;
  k0.logLikelihood = -1.0;
  k0.parameters = 1;
  k0.aic = 4;
  k0.bic = 4;
  k0.hqc = std::nan("");
  struct OrderCase {
    const MarkovOrderRow* order;
    const char* text;
    const char* json;
  };
  const OrderCase orders[] = {
      {&k2,
       "   2       -1234.5679        6    2481.1358    2500.0000    2490.5000    12.5000"
       "      4   1.40e-02",
       "\"k\":2,\"log_likelihood\":-1234.56789,\"parameters\":6,\"AIC\":2481.13578,"
       "\"BIC\":2500,\"HQC\":2490.5,\"G\":12.5,\"df\":4,\"p\":0.014"},
      {&k0,
       "   0          -1.0000        1       4.0000       4.0000            -          -"
       "      -          -",
       "\"k\":0,\"log_likelihood\":-1,\"parameters\":1,\"AIC\":4,\"BIC\":4,\"HQC\":null,"
       "\"G\":null,\"df\":null,\"p\":null"},
  };
  for (const OrderCase& c : orders) {
    row = ColumnRow();
    row.order = c.order;
    EXPECT_EQ(written(WriteTextFields, kOrder, kEverywhere), c.text) << "k = " << c.order->k;
    EXPECT_EQ(written(WriteJsonMembers, kOrder, kInJson), c.json) << "k = " << c.order->k;
  }
}

// The end of the help text, as its readers (and the manual page) know it.
TEST(ResultColumnsTest, HelpTextOfTheColumns) {
  EXPECT_EQ(ColumnsHelpText(),
            "columns (Hs and its estimates in nats, Ht and h in bits per code, E in bits;\n"
            "the others are counts or pure numbers):\n"
            "  partial     Code, rep? (y: can repeat at once), Freq, Ex Freq, Pr-Obs,\n"
            "              Shan (p ln(1/p), nats), Sq Dev (O ln(O/E))\n"
            "  final       C (pattern length), trM (trace), Ht (log2(trM) / C, bits per\n"
            "              code), Dl (e^Ht), chi^2, df, N* (windows), Phi^2 (chi^2 / N*),\n"
            "              Hs (Shannon entropy of the patterns of length C, nats)\n"
            "  with -x     p and log10(p) (at C = 1 the tail of chi^2 on df, past it that of\n"
            "              the likelihood-ratio test of a chain of order C - 1 against\n"
            "              independent codes), h (entropy rate, bits per code), E (excess\n"
            "              entropy, bits), Hs_MM, Hs_CS, Hs_NSB and sd_NSB (estimates of Hs and\n"
            "              the NSB sd, nats), sparse (*: the test's cells break Cochran's rule)\n"
            // A label longer than its column stands on a line of its own.
            "  with -shuffle\n"
            "              p_Hs, p_Ht, p_chi2 (surrogate p-values), q025_Hs, q975_Hs, q025_h,\n"
            "              q975_h, q025_chi2, q975_chi2 (the surrogates' 2.5% and 97.5%\n"
            "              quantiles)\n"
            "  with -bootstrap\n"
            "              ci025_Hs, ci975_Hs, ci025_h, ci975_h (95% limits of Hs and h from\n"
            "              series drawn from the fitted chain)\n"
            "  with -te    k (the target's history), N, TE (bits), G, df, p, log10_p, sparse,\n"
            "              p_surrogate, q025_TE, q975_TE\n"
            "  with -mi    lag, N, MI (bits), G, df, p, log10_p\n");
  // The program's help ends with it.
  const RunResult r = RunBinary({"--help"});
  const std::string columns = ColumnsHelpText();
  ASSERT_GE(r.out.size(), columns.size());
  EXPECT_EQ(r.out.substr(r.out.size() - columns.size()), columns);
}

}  // namespace
}  // namespace mirvo::testing
