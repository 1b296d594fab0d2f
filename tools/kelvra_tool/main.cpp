// kelvra-tool: runs, makes and checks kelvra shows. The show is named here
// and nowhere else in the tool: every command gets it from main().
#include <cstdio>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "cli/out_of_memory.h"
#include "cli/suggest.h"
#include "cli/version.h"
#include "kelvra_tool/command.h"
#include "show/show.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void print_overview(std::FILE* to) {
  std::fprintf(to, "usage: kelvra-tool COMMAND [ARGS...]\n       kelvra-tool --version\n\ncommands:\n");
  for (const auto& c : kelvra_tool::commands()) std::fprintf(to, "  %-16s %s\n", c.name, c.summary);
  std::fprintf(to, "\n'kelvra-tool COMMAND --help' tells more about each.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_overview(stderr);
    return kelvra_tool::kExitUsage;
  }
  // The words tested from here on come before the registered commands, so a command registered as
  // "help" could not be reached.
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_overview(stdout);
    return kelvra_tool::kExitOk;
  }
  // Not an option for people: the build writes the shell's completion with it.
  if (name == "--bash-completion") {
    std::vector<cli::CompletedCommand> all;
    for (const auto& c : kelvra_tool::commands()) {
      const std::string n = c.name;
      all.push_back({n, c.args, n == "make-demo" || n == "new" || n == "check"});
    }
    std::fputs(cli::bash_completion("kelvra-tool", all).c_str(), stdout);
    return kelvra_tool::kExitOk;
  }
  if (name == "--version") {
    std::printf("kelvra-tool %s\n", cli::kVersion);
    return kelvra_tool::kExitOk;
  }
  // Names must match exactly; a near miss falls through to the suggestion below.
  for (const auto& c : kelvra_tool::commands()) {
    if (name != c.name) continue;
    return cli::answer_out_of_memory("kelvra-tool " + name, [&] {
      // The arguments start after the command's name: "unpack-sample a b" passes {"a", "b"}, and a
      // bare command passes an empty list.
      return kelvra_tool::run_command(c, show::program(), std::vector<std::string>(argv + 2, argv + argc));
    });
  }
  // Suggestions draw on the registered commands plus the built-in words meant for people, so
  // --bash-completion is left out.
  std::vector<std::string> known = {"help", "--help", "--version"};
  for (const auto& c : kelvra_tool::commands()) known.push_back(c.name);
  const std::string guess = cli::did_you_mean(name, known);
  // With no guess both the separator and the guess are empty, and the message ends after the
  // quoted name.
  std::fprintf(stderr, "kelvra-tool: unknown command '%s'%s%s\n", name.c_str(), guess.empty() ? "" : "; ",
               guess.c_str());
  print_overview(stderr);
  return kelvra_tool::kExitUsage;
}
