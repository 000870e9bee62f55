// The one description of every option a run takes: its name on the command
// line, its keyword in the Python module, its kind and bounds, the field of
// RunOptions it sets and its lines of --help. The command-line parser, the
// help text and the module's keywords are all derived from this table (the
// rules that tie options together are option_rules.h).
#ifndef MIRVO_RUN_OPTION_TABLE_H_
#define MIRVO_RUN_OPTION_TABLE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mirvo/options.h"

namespace mirvo {

enum class OptionKind {
  kFlag,    // takes no value
  kLimit,   // -c, -p: any text, read as by atoi (saturating)
  kCount,   // a whole number from `least` to `most`
  kSeed,    // any 64-bit unsigned number
  kWord,    // `otherwise` (the default) or `word`
  kWeight,  // a decimal number from 0 to 1
  kText,    // a column, a separator, a path: the setter decides
  kLabels,  // labels parted by commas (in the module, a list of str)
};

struct OptionEntry {
  std::string_view name = {};  // on the command line: "-max"
  std::string_view keyword = {};  // in the module: "max_length"; empty: none there
  OptionKind kind = OptionKind::kFlag;
  bool RunOptions::*flag = nullptr;  // kFlag: the field it sets
  int least = 0;  // kCount: the range
  int most = 0;
  std::string_view otherwise = {};  // kWord: the default and the word that sets
  std::string_view word = {};
  std::string_view third = {};  // kWord: a third word, where there is one
  // Stores the value; false if it is not a valid one. (Not for kFlag.)
  bool (*set)(const OptionEntry&, std::string_view text, RunOptions*) = nullptr;
  std::string_view help = {};  // its lines of --help, each ending in '\n'
  // It shapes the series read and its pattern counts (how the data are
  // read and coded), rather than what is inferred from them.
  bool shapes = false;
  // The module sets it through mode= (mode='tokens'), not a keyword of
  // its own.
  bool mode = false;
  bool takesValue() const { return kind != OptionKind::kFlag; }
};

// Every option, in the order --help lists them.
std::span<const OptionEntry> Options();
// The entry of a command-line name or of a module keyword; null if none.
const OptionEntry* FindOption(std::string_view name);
const OptionEntry* FindKeyword(std::string_view keyword);

// The conversion of a "-c" or "-p" value: as by atoi, except that a value
// outside the int range saturates at its nearest end instead of wrapping.
int ParseOptionValue(std::string_view text);

// Stores `text` as the value of `entry`; false if it is not a valid one.
bool SetOption(const OptionEntry& entry, std::string_view text, RunOptions* options);

// The text of --help: the synopsis, every option, the result columns.
std::string HelpText();

}  // namespace mirvo

#endif  // MIRVO_RUN_OPTION_TABLE_H_
