/*
 * Keeps the list of commands that register themselves before main() starts, and runs one of them.
 * run_command parses the arguments by the command's own spec, answers --help or a usage error
 * itself, and otherwise calls the command with a Context. Commands use that Context to report
 * errors and to check an output path before writing.
 */
#include "kelvra_tool/command.h"

#include <cctype>

namespace kelvra_tool {

namespace {
// A static inside the function is built on first use, so registrations from other files work in
// whatever order their statics are initialised.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}
}  // namespace

CommandRegistration::CommandRegistration(Command command) { registry().push_back(std::move(command)); }

const std::vector<Command>& commands() { return registry(); }

void Context::error(const std::string& text) const {
  std::fprintf(stderr, "kelvra-tool %s: %s\n", name, text.c_str());
}

int Context::usage_error(const std::string& text) const {
  error(text);
  std::fputs(usage, stderr);
  return kExitUsage;
}

bool Context::may_write(const cli::CommandLine& args, const std::filesystem::path& path) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a file already there.
  if (args.has("--force") || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  error(path.string() + " is already there; give --force to replace it");
  return false;
}

bool Context::named_for(const std::filesystem::path& path, const char* extension, const char* format) const {
  std::string ext = path.extension().string();
  // The extension is lowered, so OUT.PNG passes for ".png"; callers must give theirs in lower case
  // with the dot.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == extension) return true;
  error(path.string() + ": " + name + " writes " + format + " only; name the file ..." + extension);
  return false;
}

int run_command(const Command& command, const pc::Program& show, const std::vector<std::string>& args) {
  const Context context{show, command.name, command.usage};
  std::string error;
  const auto line = cli::parse_command_line(command.args, args, error);
  if (!line) return context.usage_error(error);
  if (line->help) {
    std::fputs(command.usage, stdout);
    return kExitOk;
  }
  return command.run(context, *line);
}

}  // namespace kelvra_tool
