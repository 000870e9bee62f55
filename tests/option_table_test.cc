// The option table: names and keywords unique, every option in --help,
// values held to their bounds.
#include "run/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mirvo {
namespace {

TEST(OptionTableTest, NamesKeywordsAndHelpAgree) {
  // Both sets live across the whole loop, so an insert that reports false means an earlier entry
  // already took that name or keyword.
  std::set<std::string_view> names, keywords;
  const std::string help = HelpText();
  for (const OptionEntry& entry : Options()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    // An empty keyword means the option has none; several entries may share that, so it is kept
    // out of the uniqueness check.
    if (!entry.keyword.empty()) {
      EXPECT_TRUE(keywords.insert(entry.keyword).second) << entry.keyword;
    }
    // Each option's lines open with its name and end the line.
    EXPECT_TRUE(entry.help.starts_with("  " + std::string(entry.name) + " ")) << entry.name;
    EXPECT_TRUE(entry.help.ends_with("\n")) << entry.name;
    EXPECT_NE(help.find(entry.help), std::string::npos) << entry.name;
    // Together with the next check: a flag entry has flag and no set, any other kind has set and
    // no flag.
    EXPECT_EQ(entry.kind == OptionKind::kFlag, entry.flag != nullptr) << entry.name;
    EXPECT_EQ(entry.kind != OptionKind::kFlag, entry.set != nullptr) << entry.name;
    // Compares addresses, so the lookup must return the table's own entry, not an equal copy.
    EXPECT_EQ(FindOption(entry.name), &entry);
    if (!entry.keyword.empty()) {
      EXPECT_EQ(FindKeyword(entry.keyword), &entry);
    }
  }
  EXPECT_EQ(FindOption("--tokens"), nullptr);
  // Entries without a keyword must not be found by searching for an empty one.
  EXPECT_EQ(FindKeyword(""), nullptr);
  EXPECT_TRUE(help.starts_with("usage: mirvo filename [options]\n"));
}

TEST(OptionTableTest, ValuesAreHeldToTheirBounds) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  // Limits are tried on both sides where they matter: -bins takes 65535 but not 65536, and -seed
  // takes 2^64 - 1 but not 2^64, which no longer fits 64 bits. The nan case needs its own line
  // because every ordered comparison with nan is false.
  const Case cases[] = {
      {"-max", "1", true},          {"-max", "0", false},
      {"-max", "1000000000", true}, {"-max", "1000000001", false},
      {"-ordinal", "2", true},      {"-ordinal", "8", false},
      {"-bins", "65535", true},     {"-bins", "65536", false},
      {"-keep", "0", true},         {"-skip", "-1", false},
      {"-seed", "18446744073709551615", true}, {"-seed", "18446744073709551616", false},
      {"-ties", "random", true},    {"-ties", "Random", false},
      {"-amplitude", "1", true},    {"-amplitude", "1.5", false},
      {"-amplitude", "nan", false}, {"-column", "0", false},
      {"-column", "Stage", true},   {"-sep", "tab", true},
      {"-sep", "|", false},         {"-html", "-", false},
      {"-c", "junk", true},  // read as by atoi: 0, not given
  };
  for (const Case& c : cases) {
    RunOptions options;
    // FindOption returns null for an unknown name and is dereferenced unchecked, so each name in
    // the cases must be in the table.
    EXPECT_EQ(SetOption(*FindOption(c.name), c.text, &options), c.valid) << c.name << " " << c.text;
  }
  RunOptions options;
  ASSERT_TRUE(SetOption(*FindOption("-keep"), "0", &options));
  // Zero is a valid -keep, so keepGiven records that the option was set.
  EXPECT_TRUE(options.keepGiven);
  ASSERT_TRUE(SetOption(*FindOption("-binning"), "quantile", &options));
  EXPECT_TRUE(options.binningGiven);
  EXPECT_FALSE(options.widthBins);
}
}  // namespace
}  // namespace mirvo
