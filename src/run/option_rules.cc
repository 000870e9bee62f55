/*
 * Finds the first clash or missing companion in a filled set of options and words it for the front
 * door that asked. ValidateOptions goes through the rules in order and returns an OptionProblem
 * that refers to option table entries instead of holding text; Message later builds the wording
 * from it through Spelled. SpellMentions does the same for free text in which option names are
 * marked. The rules look options up by literal name, so a name used here has to exist in the
 * option table.
 */
#include "run/option_rules.h"

#include <cstdlib>
#include <utility>

#include "base/error.h"

namespace mirvo {

namespace {

const OptionEntry& Option(std::string_view name) {
  const OptionEntry* entry = FindOption(name);
  // Stopping here lets the callers use the entry without a null check. Renaming an option in the
  // table without changing the literals in this file ends the process as soon as that name is
  // looked up.
  if (entry == nullptr) std::abort();  // a name of this file's own
  return *entry;
}

// The result keeps a view of `value`, not a copy, so the characters must outlive the problem that
// carries it. The rules below pass string literals.
OptionRef Ref(std::string_view name, std::string_view value = {}) { return {&Option(name), value}; }

// The aggregated flag given, as messages name it.
std::string_view AggregatedFlag(const RunOptions& o) {
  // Falls through to -Ao even when no aggregated flag is set, so the name means something just
  // where aggregated() holds. With several flags set, the first in this order is named.
  return o.Ar ? "-Ar" : o.Ae ? "-Ae" : o.Az ? "-Az" : "-Ao";
}

// "a", "a or b", "a, b or c".
std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // The separator goes in front of a word and depends on whether that word is the last: of three
    // words, the second gets a comma and the third "or". An empty list gives an empty string.
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace

std::string SpellMentions(std::string_view text, Spelling spelling) {
  std::string out;
  size_t at = 0;
  while (true) {
    const size_t open = text.find(kMentionOpen, at);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(kMentionClose, open);
    // An opening mark without a closing one ends the search, and the rest of the text, that mark
    // included, is copied as it stands.
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string_view mention = text.substr(open + 1, close - open - 1);
    const size_t space = mention.find(' ');
    const std::string_view name = mention.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : mention.substr(space + 1);
    const OptionEntry* entry = FindOption(name);
    // A name the table does not know, or one without a keyword, keeps the words between the marks
    // as written, as the command-line spelling does.
    if (spelling == Spelling::kCommandLine || entry == nullptr || entry->keyword.empty()) {
      out.append(mention);
    } else if (entry->mode || value.empty()) {
      out += Spelled({entry, {}}, spelling);
    } else if (value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos ||
               value.find_first_not_of("0123456789") == std::string_view::npos) {
      // A placeholder of the help's (N, M, NAME) or a number: keyword=N.
      out += std::string(entry->keyword) + "=" + std::string(value);
    } else {
      out += Spelled({entry, value}, spelling);
    }
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::string Spelled(const OptionRef& ref, Spelling spelling) {
  // Mode options share the one keyword `mode`, so the option's own keyword becomes the value and
  // `ref.value` is not shown.
  if (spelling == Spelling::kKeywords && ref.entry->mode) {
    return "mode='" + std::string(ref.entry->keyword) + "'";
  }
  // An option without a keyword falls through to its command-line spelling even when keywords are
  // asked for.
  if (spelling == Spelling::kKeywords && !ref.entry->keyword.empty()) {
    std::string text(ref.entry->keyword);
    if (!ref.value.empty()) text += "='" + std::string(ref.value) + "'";
    return text;
  }
  std::string text(ref.entry->name);
  if (!ref.value.empty()) text += " " + std::string(ref.value);
  return text;
}

std::string OptionProblem::Message(Spelling spelling, const RunOptions& options,
                                   std::string* detail) const {
  const bool keywords = spelling == Spelling::kKeywords;
  const std::string self = Spelled(option, spelling);
  std::vector<std::string> named;
  for (const OptionRef& ref : others) named.push_back(Spelled(ref, spelling));
  // The kinds that exclude or leave nothing to do name a single other option, others[0]; kNeeds
  // lists them all through Joined.
  const std::string first = named.empty() ? "" : named[0];
  // The program's message and its detail; the module's in one sentence.
  std::string lead;
  // Cleared first because several paths never set it, and a caller's reused string would otherwise
  // keep an older detail.
  detail->clear();
  switch (kind) {
    case Kind::kPairCannotCombine:
      if (keywords) return self + " and " + first + " cannot be combined";
      return "Optional arguments " + self + " and " + first + " cannot be combined.";
    case Kind::kNothingToWrite:
    case Kind::kNothingToTest: {
      // The two kinds differ in this verb alone. For -Ao with -csv the program's message ends in
      // "for optional argument: " and the detail is "-csv".
      const std::string what = kind == Kind::kNothingToWrite ? "write" : "test";
      if (keywords) return "nothing to " + what + " with " + self + " for " + first;
      *detail = first;
      return "No statistics to " + what + " with " + self + " for optional argument: ";
    }
    case Kind::kCannotCombine:
      if (keywords) return self + " cannot be combined with " + first;
      *detail = first;
      return "Optional argument " + self + " cannot be combined with: ";
    case Kind::kNeeds:
      if (keywords) return self + " needs " + Joined(named);
      *detail = Joined(named);
      return "Optional argument " + self + " needs: ";
    case Kind::kSkipBelowOrder: {
      // The numbers come from `options`, since the problem itself holds just the option names;
      // pass the same options that were validated. A skip of 1 with order 2 gives the detail
      // "-skip 1 with -order 2".
      const std::string skip = std::to_string(options.skip.value_or(0));
      const std::string order = std::to_string(options.markovOrder);
      if (keywords) {
        return self + " must not be below " + first + ": " + self + "=" + skip + " with " +
               first + "=" + order;
      }
      *detail = self + " " + skip + " with " + first + " " + order;
      return "Optional argument " + self + " must not be below the order: ";
    }
    case Kind::kHtmlManyNeedsPool:
      *detail = first;
      return "Optional argument " + self + " with many series needs: ";
    case Kind::kPartialsAboveC:
      return "Specified partials p cannot be larger than specified c.";
  }
  return lead;
}

std::optional<OptionProblem> ValidateOptions(const RunOptions& o) {
  using Kind = OptionProblem::Kind;
  const auto problem = [](Kind kind, OptionRef option, std::vector<OptionRef> others = {}) {
    return std::optional<OptionProblem>(OptionProblem{kind, option, std::move(others)});
  };
  // Both names are worked out up front, before it is known whether they apply: without such
  // options they read -Ao and -bins. A rule may use them just where its condition has established
  // aggregated() or measured().
  const OptionRef aggregated = Ref(AggregatedFlag(o));
  const OptionRef measured = Ref(o.ordinal > 0 ? "-ordinal" : "-bins");
  if (o.csv && o.json) return problem(Kind::kPairCannotCombine, Ref("-csv"), {Ref("-json")});
  // The pair -csv and -json has already been turned away, so exactly one of them is set when this
  // rule applies.
  if (o.Ao && (o.csv || o.json)) {
    return problem(Kind::kNothingToWrite, Ref("-Ao"), {Ref(o.csv ? "-csv" : "-json")});
  }
  if ((o.tokens || !o.column.empty()) && o.aggregated()) {
    return problem(Kind::kCannotCombine, Ref(o.tokens ? "-tokens" : "-column"), {aggregated});
  }
  // Placed before the -ordinal and -bins pair, so when both of those meet an aggregated flag, the
  // message names -ordinal and the flag.
  if (o.measured() && o.aggregated()) return problem(Kind::kCannotCombine, measured, {aggregated});
  if (o.ordinal > 0 && o.bins > 0) {
    return problem(Kind::kPairCannotCombine, Ref("-ordinal"), {Ref("-bins")});
  }
  if (o.delay > 0 && o.ordinal == 0) return problem(Kind::kNeeds, Ref("-delay"), {Ref("-ordinal")});
  // The flag records that the option was given, whatever its value, so this rule does not depend
  // on comparing with a default.
  if (o.binningGiven && o.bins == 0) return problem(Kind::kNeeds, Ref("-binning"), {Ref("-bins")});
  if (o.decimalGiven && !o.measured()) {
    return problem(Kind::kNeeds, Ref("-decimal"), {Ref("-ordinal"), Ref("-bins")});
  }
  if (o.decimalComma && o.separator == ',') {
    // The comma is the decimal mark then, so it cannot part the fields.
    return problem(Kind::kCannotCombine, Ref("-decimal", "comma"), {Ref("-sep", "comma")});
  }
  // A separator of 0 means that none was given. When both options are present, -header is the one
  // reported.
  if (o.column.empty() && (o.header || o.separator != 0)) {
    return problem(Kind::kNeeds, Ref(o.header ? "-header" : "-sep"), {Ref("-column")});
  }
  if (o.missingGiven && o.column.empty() && !o.measured() && o.na.empty()) {
    return problem(Kind::kNeeds, Ref("-missing"),
                   {Ref("-column"), Ref("-ordinal"), Ref("-bins"), Ref("-na")});
  }
  if (!o.na.empty() && !o.tokens && o.column.empty() && !o.measured()) {
    return problem(Kind::kNeeds, Ref("-na"),
                   {Ref("-tokens"), Ref("-column"), Ref("-ordinal"), Ref("-bins")});
  }
  if (o.splitMissing && (o.measured() || !o.by.empty())) {
    // The patterns of measured values span values a gap would part, and
    // the groups of -by are series of their own already.
    return problem(Kind::kCannotCombine, Ref("-missing", "split"),
                   {o.ordinal > 0 ? Ref("-ordinal") : o.bins > 0 ? Ref("-bins") : Ref("-by")});
  }
  if (o.maxListLength > 0 && o.aggregated()) {
    return problem(Kind::kCannotCombine, Ref("-max"), {aggregated});
  }
  if (o.Ao && (o.markovOrder > 0 || o.shuffles > 0 || o.bootstraps > 0)) {
    return problem(Kind::kNothingToTest, Ref("-Ao"),
                   {Ref(o.markovOrder > 0 ? "-order" : o.shuffles > 0 ? "-shuffle" : "-bootstrap")});
  }
  // `skip` is tested for presence and not for its value, so an explicit -skip 0 needs -order too.
  if (o.skip && o.markovOrder == 0) return problem(Kind::kNeeds, Ref("-skip"), {Ref("-order")});
  if (o.paramsGiven && o.markovOrder == 0) {
    return problem(Kind::kNeeds, Ref("-params"), {Ref("-order")});
  }
  if ((o.tiesGiven || o.amplitudeGiven) && o.ordinal == 0) {
    return problem(Kind::kNeeds, Ref(o.tiesGiven ? "-ties" : "-amplitude"), {Ref("-ordinal")});
  }
  if (!o.given.empty() && o.transferSource.empty()) {
    return problem(Kind::kNeeds, Ref("-given"), {Ref("-te")});
  }
  if (o.history > 0 && o.transferSource.empty()) return problem(Kind::kNeeds, Ref("-k"), {Ref("-te")});
  // A negative `lags` means not given, because 0 is a value of its own: -lags 0 without -mi is
  // reported. For `history` just above, 0 is what means not given.
  if (o.lags >= 0 && o.mutualOther.empty()) return problem(Kind::kNeeds, Ref("-lags"), {Ref("-mi")});
  if (o.coupled() && o.column.empty()) {
    return problem(Kind::kNeeds, Ref(o.transferSource.empty() ? "-mi" : "-te"), {Ref("-column")});
  }
  // The first match in the chain below is the one reported. Shuffles are refused just when there
  // is no transfer source, so -te may be combined with -shuffle and -mi alone may not.
  if (o.coupled()) {
    // Two series of states at the same times: none of the analyses of one.
    const char* other = o.measured()               ? (o.ordinal > 0 ? "-ordinal" : "-bins")
                        : o.extended               ? "-x"
                        : o.markovOrder > 0        ? "-order"
                        : o.bootstraps > 0         ? "-bootstrap"
                        : !o.html.empty()          ? "-html"
                        : o.pool                   ? "-pool"
                        : o.splitMissing           ? "-missing"
                        : o.shuffles > 0 && o.transferSource.empty() ? "-shuffle"
                                                                     : nullptr;
    if (other != nullptr) {
      // -missing clashes through its split setting alone, so that value is named with it; the
      // other options are named bare.
      return problem(Kind::kCannotCombine, Ref(o.transferSource.empty() ? "-mi" : "-te"),
                     {Ref(other, std::string(other) == "-missing" ? "split" : "")});
    }
  }
  if (o.bootstraps > 0 && o.ordinal > 0) {
    // Overlapping ordinal patterns are no chain of their own: the values
    // they come from would have to be drawn.
    return problem(Kind::kCannotCombine, Ref("-bootstrap"), {Ref("-ordinal")});
  }
  if (o.keepGiven && o.ordinal > 0) {
    // The surrogates of ordinal patterns are the values shuffled, which
    // keep no pattern counts.
    return problem(Kind::kCannotCombine, Ref("-keep"), {Ref("-ordinal")});
  }
  if (o.seed && o.shuffles == 0 && o.bootstraps == 0 && !o.randomTies) {
    return problem(Kind::kNeeds, Ref("-seed"),
                   {Ref("-shuffle"), Ref("-bootstrap"), Ref("-ties", "random")});
  }
  if (o.keepGiven && o.shuffles == 0 && o.bootstraps == 0) {
    return problem(Kind::kNeeds, Ref("-keep"), {Ref("-shuffle"), Ref("-bootstrap")});
  }
  if (o.threads > 0 && o.shuffles == 0 && o.bootstraps == 0 && !o.manySeries()) {
    return problem(Kind::kNeeds, Ref("-threads"),
                   {Ref("-shuffle"), Ref("-bootstrap"), Ref("-fasta"), Ref("-by"),
                    Ref("-manifest")});
  }
  // The rule on -skip without -order has already returned, so the order is not zero here. With
  // order 2, a skip of 1 is refused and a skip of 2 passes.
  if (o.skip && *o.skip < o.markovOrder) {
    return problem(Kind::kSkipBelowOrder, Ref("-skip"), {Ref("-order")});
  }
  // The choice of name below repeats the order of this condition, which is why its last branch can
  // take the aggregated flag as given.
  if (o.fasta && (o.tokens || !o.column.empty() || o.measured() || o.aggregated())) {
    return problem(Kind::kCannotCombine, Ref("-fasta"),
                   {o.tokens              ? Ref("-tokens")
                    : !o.column.empty()   ? Ref("-column")
                    : o.measured()        ? measured
                                          : aggregated});
  }
  if (!o.by.empty() && o.column.empty()) return problem(Kind::kNeeds, Ref("-by"), {Ref("-column")});
  if (!o.by.empty() && o.measured()) {
    // Groups of states, not of measured values, which are symbolized per
    // series: give each series its own file in a manifest instead.
    return problem(Kind::kCannotCombine, Ref("-by"), {measured});
  }
  // At most one of -fasta and -by is left at this point: together they fail above, either because
  // -fasta excludes -column or because -by needs it.
  if (o.manifest && (o.fasta || !o.by.empty())) {
    return problem(Kind::kCannotCombine, Ref("-manifest"), {Ref(o.fasta ? "-fasta" : "-by")});
  }
  if (o.manifest && o.aggregated()) {
    return problem(Kind::kCannotCombine, Ref("-manifest"), {aggregated});
  }
  if (!o.html.empty() && o.Ao) return problem(Kind::kNothingToWrite, Ref("-Ao"), {Ref("-html")});
  // Must stay apart from the next rule: here many series lack -pool, there -pool lacks many
  // series.
  if (!o.html.empty() && o.manySeries() && !o.pool) {
    return problem(Kind::kHtmlManyNeedsPool, Ref("-html"), {Ref("-pool")});
  }
  if (o.pool && !o.manySeries()) {
    return problem(Kind::kNeeds, Ref("-pool"), {Ref("-fasta"), Ref("-by"), Ref("-manifest")});
  }
  // Compared just when c is above zero. With c 3, a p of 5 is refused and a p of 3 passes; with c
  // 0 no limit is applied here.
  if (o.numpartials > o.numcvalues && o.numcvalues > 0) {
    return problem(Kind::kPartialsAboveC, Ref("-p"), {Ref("-c")});
  }
  return std::nullopt;
}

}  // namespace mirvo
