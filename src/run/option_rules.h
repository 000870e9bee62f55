// The rules that tie options together, checked once whichever front door
// filled them (the command line, the module's keywords), and each finding
// spelled as that door names its options.
#ifndef MIRVO_RUN_OPTION_RULES_H_
#define MIRVO_RUN_OPTION_RULES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirvo/options.h"
#include "run/option_table.h"

namespace mirvo {

// How a front door names its options in messages: the program as it reads
// them ("-ties random"), the module as its keywords ("ties='random'").
enum class Spelling { kCommandLine, kKeywords };

// An option as a message names it, with the value that matters, if any.
struct OptionRef {
  const OptionEntry* entry = nullptr;
  std::string_view value;
};

// What is wrong with a set of options taken together.
struct OptionProblem {
  enum class Kind {
    kPairCannotCombine,  // `option` and others[0] exclude each other
    kNothingToWrite,     // -Ao leaves nothing for others[0] to write
    kNothingToTest,      // -Ao leaves nothing for others[0] to test
    kCannotCombine,      // `option` cannot be combined with others[0]
    kNeeds,              // `option` needs one of `others`
    kSkipBelowOrder,     // -skip below -order
    kHtmlManyNeedsPool,  // a page for many series needs -pool
    kPartialsAboveC,     // -p above -c
  };
  Kind kind;
  OptionRef option;
  std::vector<OptionRef> others;
  // The message as `spelling` names the options: the program's with its
  // detail apart (in `detail`), the module's whole. And whether the
  // program follows it with its usage line.
  std::string Message(Spelling spelling, const RunOptions& options, std::string* detail) const;
  bool usage() const { return kind != Kind::kPartialsAboveC; }
};

// The first problem of `options` taken together, in a fixed order; none
// when they can run.
std::optional<OptionProblem> ValidateOptions(const RunOptions& options);

// `text` with every option marked by Mention (base/error.h) spelled as
// `spelling` names it, and the marks gone.
std::string SpellMentions(std::string_view text, Spelling spelling);

// An option as `spelling` names it.
std::string Spelled(const OptionRef& ref, Spelling spelling);

}  // namespace mirvo

#endif  // MIRVO_RUN_OPTION_RULES_H_
