/*
 * Turns a program's option tables into the text of a bash function and the `complete` line that
 * registers it. Each command becomes one case arm that sets shell variables, and the shared tail
 * of the script reads those variables to choose what to offer. The arms and the tail therefore
 * have to agree on the names opts, valued, folders, choices and choices_from.
 */
#include "cli/completion.h"

#include <cctype>

namespace cli {

namespace {

// Any character that is not a letter or digit becomes an underscore: "kelvra-tool" gives
// "_kelvra_tool".
std::string function_name(const std::string& program) {
  std::string f = "_";
  for (char c : program) f += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return f;
}

std::string options_of(const ArgsSpec& spec, bool values) {
  std::string words = values ? "" : "--help";
  for (const OptionSpec& o : spec.options) {
    // Keeps flags when `values` is false, and Value and Repeated options when it is true, so the
    // two lists never overlap and together cover the table.
    if (values != (o.kind != OptionSpec::Flag)) continue;
    words += (words.empty() ? "" : " ") + std::string(o.name);
  }
  return words;
}

// The values an option offers, by the option before the cursor: `choices`
// (words) or `choices_from` (a command whose lines are the values).
std::string choices_of(const ArgsSpec& spec) {
  std::string arms;
  for (const OptionSpec& o : spec.options) {
    const std::string choices = o.choices ? o.choices : "";
    if (o.kind == OptionSpec::Flag || choices.empty()) continue;
    arms += "        " + std::string(o.name) + ") " +
            (choices[0] == '$' ? "choices_from=\"" + choices.substr(1) + "\"" : "choices=\"" + choices + "\"") + " ;;\n";
  }
  // With no arms the whole inner case is left out, and both choice variables stay empty, which
  // leads to file names.
  return arms.empty() ? "" : "      case $prev in\n" + arms + "      esac\n";
}

// The case arm that sets `opts` (every option), `valued` (those that take a
// value) and the values of the option before the cursor for one command.
std::string arm(const CompletedCommand& c) {
  // A nameless command gets the pattern "*", which matches whatever word the outer case tests.
  return "    " + (c.name.empty() ? std::string("*") : c.name) + ")\n      opts=\"" + options_of(c.args, false) + " " +
         options_of(c.args, true) + "\"\n      valued=\"" + options_of(c.args, true) + "\"\n      folders=" +
         (c.folders ? "1" : "0") + "\n" + choices_of(c.args) + "      ;;\n";
}

}  // namespace

std::string bash_completion(const std::string& program, const std::vector<CompletedCommand>& commands) {
  // Only the first entry is looked at, so a nameless command is expected to stand alone.
  const bool has_commands = !commands.empty() && !commands.front().name.empty();
  const std::string fn = function_name(program);
  std::string s = "# bash completion for " + program + ", made by " + program + " itself\n" + fn + "() {\n" +
                  "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                  "  local opts valued folders=0 first=1 choices=\"\" choices_from=\"\"\n";
  if (has_commands) {
    std::string names;
    for (const auto& c : commands) names += (names.empty() ? "" : " ") + c.name;
    s += "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + names + " --help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  first=2\n"
         "  case ${COMP_WORDS[1]} in\n";
  } else {
    // The word x is a dummy, there for the "*" arm to match.
    s += "  case x in\n";
  }
  for (const auto& c : commands) s += arm(c);
  // The spaces around $valued and $prev make the match a whole word, and the test for an empty
  // $prev stops two bare spaces from matching an empty list. The listing command is split at
  // blanks into its arguments, then IFS becomes a newline so that a listed value with spaces stays
  // one choice.
  s += "  esac\n"
       "  if [[ -n $prev && \" $valued \" == *\" $prev \"* && $COMP_CWORD -ge $first ]]; then\n"
       "    if [[ -n $choices ]]; then COMPREPLY=($(compgen -W \"$choices\" -- \"$cur\"))\n"
       "    elif [[ -n $choices_from ]]; then\n"
       "      local listed IFS=$' \\t\\n'\n"
       "      listed=$($choices_from 2>/dev/null)\n"
       "      IFS=$'\\n'; COMPREPLY=($(compgen -W \"$listed\" -- \"$cur\"))\n"
       "    elif [[ $prev == --dir ]]; then COMPREPLY=($(compgen -d -- \"$cur\")); else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n"
       "    return\n"
       "  fi\n"
       "  if [[ $cur == -* ]]; then\n"
       "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
       "  elif [[ $folders == 1 ]]; then\n"
       "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
       "  else\n"
       "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
       "  fi\n"
       "}\n"
       "complete -o filenames -F " + fn + " " + program + "\n";
  return s;
}

}  // namespace cli
