// The rules of options taken together: each problem found in its order
// and spelled for both front doors.
#include "run/option_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace mirvo {
namespace {

// Each case starts from default options, changes a few fields, and has the problem ValidateOptions
// returns spelled twice from the same options: once as the command line shows it, once as the
// module does.
TEST(OptionRulesTest, ProblemsSpelledForEachFrontDoor) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing and set only what they
    // are passed.
    void (*fill)(RunOptions*);
    const char* program;  // message, then detail after '|'
    // The module's spelling is one string with no separate detail: "-skip needs:" plus "-order"
    // becomes "skip needs order".
    const char* module;
  };
  // A case meant for a later rule must satisfy the earlier ones: "skip below order" sets
  // markovOrder to 2 so that -skip has the order it needs, and only then does 1 < 2 count as the
  // problem.
  const Case cases[] = {
      {"needs one", [](RunOptions* o) { o->skip = 1; }, "Optional argument -skip needs: |-order",
       "skip needs order"},
      {"needs one of three", [](RunOptions* o) { o->missingGiven = true; },
       "Optional argument -missing needs: |-column, -ordinal, -bins or -na",
       "missing needs column, ordinal, bins or na"},
      {"needs a value", [](RunOptions* o) { o->seed = 3; },
       "Optional argument -seed needs: |-shuffle, -bootstrap or -ties random",
       "seed needs shuffle, bootstrap or ties='random'"},
      {"cannot combine", [](RunOptions* o) { o->ordinal = 3; o->keepGiven = true; o->shuffles = 9; },
       "Optional argument -keep cannot be combined with: |-ordinal",
       "keep cannot be combined with ordinal"},
      {"skip below order", [](RunOptions* o) { o->markovOrder = 2; o->skip = 1; },
       "Optional argument -skip must not be below the order: |-skip 1 with -order 2",
       "skip must not be below order: skip=1 with order=2"},
      {"no keyword", [](RunOptions* o) { o->Ao = true; o->csv = true; },
       "No statistics to write with -Ao for optional argument: |-csv",
       "nothing to write with -Ao for -csv"},
      {"partials", [](RunOptions* o) { o->numcvalues = 1; o->numpartials = 2; },
       "Specified partials p cannot be larger than specified c.|",
       "Specified partials p cannot be larger than specified c."},
  };
  for (const Case& c : cases) {
    RunOptions options;
    c.fill(&options);
    const std::optional<OptionProblem> problem = ValidateOptions(options);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(problem) << c.name;
    std::string detail;
    // Kept in a variable because the call fills detail; written inside the sum below, detail might
    // be read before the call had set it.
    const std::string message = problem->Message(Spelling::kCommandLine, options, &detail);
    EXPECT_EQ(message + "|" + detail, c.program) << c.name;
    // detail still holds the command line's text here, so the check after this one shows that the
    // keyword spelling empties it.
    EXPECT_EQ(problem->Message(Spelling::kKeywords, options, &detail), c.module) << c.name;
    EXPECT_EQ(detail, "") << c.name;
  }
  // Untouched defaults raise no problem, so each problem above comes from what its case set.
  EXPECT_FALSE(ValidateOptions(RunOptions()));
}

TEST(OptionRulesTest, MentionsSpelledForEachFrontDoor) {
  struct Case {
    std::string text;
    const char* program;
    const char* module;
  };
  // Keywords may differ from the option names (-max becomes max_length, -tokens a value of mode).
  // A word value is quoted, as in missing='skip', while numbers and placeholders such as M stay
  // bare.
  const Case cases[] = {
      {"use " + Mention("-missing skip") + " to drop", "use -missing skip to drop",
       "use missing='skip' to drop"},
      {Mention("-ordinal M") + " or " + Mention("-bins N"), "-ordinal M or -bins N",
       "ordinal=M or bins=N"},
      {"use " + Mention("-tokens") + ".", "use -tokens.", "use mode='tokens'."},
      {Mention("-max N") + " lets", "-max N lets", "max_length=N lets"},
      {Mention("-order 3") + " with " + Mention("-skip 3"), "-order 3 with -skip 3",
       "order=3 with skip=3"},
      {"with " + Mention("-header") + ".", "with -header.", "with header."},
      {"no mention", "no mention", "no mention"},
      // An option the module has no keyword for keeps the program's name.
      {Mention("-fasta"), "-fasta", "fasta"},
      {Mention("-html FILE"), "-html FILE", "-html FILE"},
  };
  for (const Case& c : cases) {
    // One marked text must serve both spellings; the expected program text doubles as the case's
    // label.
    EXPECT_EQ(SpellMentions(c.text, Spelling::kCommandLine), c.program) << c.program;
    EXPECT_EQ(SpellMentions(c.text, Spelling::kKeywords), c.module) << c.program;
  }
}

}  // namespace
}  // namespace mirvo
