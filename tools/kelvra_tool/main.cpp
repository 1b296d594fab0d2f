// kelvra-tool: runs, makes, checks and records kelvra shows.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"

namespace kelvra_tool {

static std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

CommandRegistration::CommandRegistration(Command command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

}  // namespace kelvra_tool

static void print_overview(std::FILE* to) {
  std::fprintf(to, "usage: kelvra-tool COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : kelvra_tool::commands()) std::fprintf(to, "  %-16s %s\n", c.name, c.summary);
  std::fprintf(to, "\n'kelvra-tool COMMAND --help' tells more about each.\n");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    print_overview(stderr);
    return kelvra_tool::kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_overview(stdout);
    return kelvra_tool::kExitOk;
  }
  for (const auto& c : kelvra_tool::commands()) {
    if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "kelvra-tool: unknown command '%s'\n", name.c_str());
  print_overview(stderr);
  return kelvra_tool::kExitUsage;
}
