// What the two programs say: a guess at what a mistyped command, option or
// value meant.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/suggest.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(Suggestions, TheNearestKnownWordsOrNone) {
  const Lines commands = {"run", "record", "new", "make-demo", "check", "pack-picture", "unpack-picture",
                          "pack-sample", "unpack-sample", "help", "--help", "--version"};
  const Lines run_options = {"--help", "--dir", "--keys", "--trace", "--shot-at", "--shot-on-key", "--memory",
                             "--no-vga", "--no-sound-card", "--start-time", "--wav", "--force"};
  struct Row {
    const char* typed;
    const Lines* known;
    Lines meant;
  } rows[] = {
      {"recrod", &commands, {"record"}},               // two letters swapped
      {"chek", &commands, {"check"}},                  // one left out
      {"checkk", &commands, {"check"}},                // one added
      {"RECORD", &commands, {"record"}},               // another case
      {"rn", &commands, {"run"}},                      // short words still get one edit
      {"pack", &commands, {"pack-picture", "pack-sample"}},  // the start of two
      {"unpack-pictures", &commands, {"unpack-picture"}},    // one that begins it
      {"--verison", &commands, {"--version"}},
      {"version", &commands, {"--version"}},           // the dashes forgotten
      {"make-dmo", &commands, {"make-demo"}},
      {"xyz", &commands, {}},                          // nothing near
      {"r", &commands, {}},                            // one letter begins too much to guess from
      {"--kyes", &run_options, {"--keys"}},
      {"--shot", &run_options, {"--shot-at", "--shot-on-key"}},
      {"--no", &run_options, {"--no-vga", "--no-sound-card"}},
      {"--s", &run_options, {}},                       // too short to take as a start
      {"--memroy", &run_options, {"--memory"}},
      {"--fullscreen", &run_options, {}},
      {"--", &run_options, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(cli::nearest_words(r.typed, *r.known), r.meant) << r.typed;

  EXPECT_EQ(cli::did_you_mean("dmeo", {"demo"}), "did you mean 'demo'?");
  EXPECT_EQ(cli::did_you_mean("pa", {"pack-picture", "pack-sample", "path"}),
            "did you mean 'pack-picture', 'pack-sample' or 'path'?");
  EXPECT_EQ(cli::did_you_mean("pa", {"pa1", "pa2", "pa3", "pa4"}), "") << "more than three: no guess";
  EXPECT_EQ(cli::did_you_mean("zzz", {"demo"}), "");
}

TEST(Suggestions, EditDistanceCountsASwapAsOne) {
  struct Row {
    const char* a;
    const char* b;
    size_t edits;
  } rows[] = {
      {"", "", 0},        {"abc", "", 3},         {"", "abc", 3},      {"record", "record", 0},
      {"recrod", "record", 1}, {"dmeo", "demo", 1}, {"ab", "ba", 1}, {"kitten", "sitting", 3},
      {"triangle", "triangular", 3}, {"ca", "abc", 3},  // a swap is not edited again (optimal alignment)
  };
  for (const Row& r : rows) EXPECT_EQ(cli::edit_distance(r.a, r.b), r.edits) << r.a << " / " << r.b;
}

struct Outcome {
  int status = -1;
  Lines out;
  Lines err;
};

Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program run by the shell in `dir`; its two streams kept line by line.
Outcome run_in(const fs::path& dir, const std::string& command) {
  const fs::path err = dir / "stderr.txt";
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " 2>'" + err.string() + "'";
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = lines_of(out);
  std::ifstream in(err);
  r.err = lines_of({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  fs::remove(err);
  return r;
}

std::string tool() { return KELVRA_TOOL_PATH; }

TEST(Suggestions, BothProgramsAnswerAMistakeWithTheirGuess) {
  struct Row {
    std::string command;
    const char* first_line;  // of standard error; the usage follows, and status 2
  } rows[] = {
      {tool() + " recrod", "kelvra-tool: unknown command 'recrod'; did you mean 'record'?"},
      {tool() + " pack in.png out", "kelvra-tool: unknown command 'pack'; did you mean 'pack-picture' or 'pack-sample'?"},
      {tool() + " --verison", "kelvra-tool: unknown command '--verison'; did you mean '--version'?"},
      {tool() + " xyz", "kelvra-tool: unknown command 'xyz'"},
      {tool() + " run --kyes esc", "kelvra-tool run: unknown option --kyes; did you mean '--keys'?"},
      {tool() + " record --sacle=2 out.mkv", "kelvra-tool record: unknown option --sacle; did you mean '--scale'?"},
      {tool() + " check . --sheeet s.png", "kelvra-tool check: unknown option --sheeet; did you mean '--sheet'?"},
      {tool() + " pack-sample in.wav out --dither triangle",
       "kelvra-tool pack-sample: --dither must be none, triangular or shaped, not 'triangle'; did you mean "
       "'triangular'?"},
#ifdef KELVRA_PATH
      {std::string(KELVRA_PATH) + " --dmeo", "kelvra: unknown option --dmeo; did you mean '--demo'?"},
      {std::string(KELVRA_PATH) + " --verison", "kelvra: unknown option --verison; did you mean '--version'?"},
      {std::string(KELVRA_PATH) + " --zzz", "kelvra: unknown option --zzz"},
#endif
  };
  const test_support::ScratchDir dir("kelvra_messages");
  for (const Row& r : rows) {
    const Outcome o = run_in(dir.path(), r.command);
    EXPECT_EQ(o.status, 2) << r.command;
    ASSERT_FALSE(o.err.empty()) << r.command;
    EXPECT_EQ(o.err[0], r.first_line);
    EXPECT_TRUE(o.out.empty()) << r.command << " wrote on standard output";
  }
}

}  // namespace
