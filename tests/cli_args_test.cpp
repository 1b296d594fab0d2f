// The one command-line parser and what kelvra-tool run and kelvra make of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/out_of_memory.h"
#include "hosts/desktop/options.h"
#include "kelvra_tool/run_options.h"
#include "scratch_dir.h"

namespace {

using cli::OptionSpec;

// The two numbers are the fewest and most positional arguments: below, no argument and three
// arguments both fail with the text that follows them, while one or two parse. The three options
// cover one kind each.
const cli::ArgsSpec kSpec{{{"--flag", OptionSpec::Flag}, {"--value", OptionSpec::Value}, {"--many", OptionSpec::Repeated}},
                          1,
                          2,
                          "give IN and maybe OUT"};

// Each row either fails with an exact message or parses into the listed parts. The two ways to
// write a value, `--value 3` and `--value=3`, must come out alike, and only the first = splits, so
// `--value=a=b` gives a=b.
TEST(CommandLine, ParsesOrSaysWhy) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // nullptr: parses
    std::vector<std::string> positional;
    const char* value;  // --value's value, nullptr when not given
    std::vector<std::string> many;
    bool flag;
  } rows[] = {
      {"positional and options mixed", {"in", "--flag", "--value", "3", "out"}, nullptr, {"in", "out"}, "3", {}, true},
      {"name=value", {"--value=a=b", "in"}, nullptr, {"in"}, "a=b", {}, false},
      {"the last value wins", {"--value", "1", "--value", "2", "in"}, nullptr, {"in"}, "2", {}, false},
      {"repeated values kept in order", {"--many", "x", "in", "--many=y"}, nullptr, {"in"}, nullptr, {"x", "y"}, false},
      {"-- ends the options", {"--", "--flag"}, nullptr, {"--flag"}, nullptr, {}, false},
      {"a lone dash is a file", {"-"}, nullptr, {"-"}, nullptr, {}, false},
      {"unknown option", {"in", "--nope"}, "unknown option --nope", {}, nullptr, {}, false},
      {"unknown option with a value", {"--nope=1", "in"}, "unknown option --nope", {}, nullptr, {}, false},
      {"value missing at the end", {"in", "--value"}, "--value needs a value", {}, nullptr, {}, false},
      {"flag given a value", {"in", "--flag=1"}, "--flag takes no value", {}, nullptr, {}, false},
      {"too few positional", {"--flag"}, "give IN and maybe OUT", {}, nullptr, {}, false},
      {"too many positional", {"a", "b", "c"}, "give IN and maybe OUT", {}, nullptr, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string error;
    const auto line = cli::parse_command_line(kSpec, r.args, error);
    // A refused line has no result to look into, so the row ends here and its remaining fields are
    // not read.
    if (r.error) {
      EXPECT_FALSE(line);
      EXPECT_EQ(error, r.error);
      continue;
    }
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->positional, r.positional);
    EXPECT_EQ(line->has("--flag"), r.flag);
    // The pointer tells an option that was not given from one that was. Presence is compared
    // first, and the texts only when both sides have one, because a failed EXPECT does not stop
    // the test and a null would be dereferenced.
    const std::string* value = line->value("--value");
    EXPECT_EQ(value != nullptr, r.value != nullptr);
    if (value && r.value) {
      EXPECT_EQ(*value, r.value);
    }
    EXPECT_EQ(line->all("--many"), r.many);
  }
}

// Help is honoured although kSpec does not list it, and it hides errors on either side: an unknown
// option before it, or three positional arguments where two are the most.
TEST(CommandLine, HelpAnywhereWinsOverEverythingButWhatFollowsDashDash) {
  std::string error;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"--nope", "-h"}, {"a", "b", "c", "--help"}}) {
    const auto line = cli::parse_command_line(kSpec, args, error);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->help);
  }
  // After the lone -- the same word is plain data. It counts as the one positional argument kSpec
  // requires, so the line still parses.
  const auto line = cli::parse_command_line(kSpec, {"--", "--help"}, error);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->help);
  EXPECT_EQ(line->positional, std::vector<std::string>{"--help"});
}

// Options pass through two stages: the command line is split by the run's own spec, then the texts
// become typed settings. A failure in the first would leave nothing to convert, hence the ASSERT
// between them.
TEST(RunOptions, MeanAHeadlessRun) {
  std::string error;
  const auto line = cli::parse_command_line(
      kelvra_tool::run_args_spec(),
      {"--dir", "show", "--keys", "5 +1s esc", "--shot-at", "2s:a.png", "--shot-on-key", "3:b.png", "--memory", "100",
       "--no-vga", "--start-time", "2040-06-01T12:34:56", "--trace", "t.jsonl", "--wav", "s.wav"},
      error);
  ASSERT_TRUE(line) << error;
  const auto o = kelvra_tool::parse_run_options(*line, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->machine.dir, "show");
  // Three words make two keys: +1s is a time, and puts the key after it at one second.
  ASSERT_EQ(o->keys.size(), 2u);
  EXPECT_EQ(o->keys[1].at, pc::kNanosPerSecond);
  // Both kinds of shot share one list, here in the order given: the first is due at a time, the
  // second at the third key read.
  ASSERT_EQ(o->shots.size(), 2u);
  EXPECT_EQ(o->shots[0].at, 2 * pc::kNanosPerSecond);
  EXPECT_EQ(o->shots[1].key_read, 3);
  EXPECT_EQ(o->shots[1].path, "b.png");
  EXPECT_EQ(o->machine.free_memory_kib, 100u);
  EXPECT_FALSE(o->machine.vga_present);
  // Taking the VGA away must leave the sound card in place.
  EXPECT_TRUE(o->machine.sound_card_present);
  EXPECT_EQ(o->machine.start_date.year, 2040);
  EXPECT_EQ(o->machine.start_time.second, 56);
  EXPECT_EQ(o->trace_path, "t.jsonl");
  EXPECT_EQ(o->wav_path, "s.wav");
}

// These lines are well formed, so the first stage must accept them and the refusal must come from
// parse_run_options. The values sit just outside a limit (561 against 560, 1979 and 2108 around
// 1980 to 2107), name a day that does not exist, or are too large: 10000000000000000 us is 10^19
// ns, above the 9.2 * 10^18 a signed 64-bit count holds.
TEST(RunOptions, RefuseWhatARunCannotMean) {
  struct Row {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"--memory", "561"}, "--memory takes 0 to 560"},
      {{"--memory", "-1"}, "--memory takes 0 to 560"},
      {{"--start-time", "1979-12-31T23:59:59"}, "--start-time takes"},
      {{"--start-time", "2026-02-30T00:00:00"}, "--start-time takes"},
      {{"--start-time", "2108-01-01T00:00:00"}, "(1980 to 2107)"},
      {{"--shot-at", "10000000000000000us:a.png"}, "not a time"},
      {{"--shot-at", "3155760000.000000001s:a.png"}, "not a time"},
      {{"--start-time", "2026-01-01T00:00:00Z"}, "--start-time takes"},
      {{"--shot-at", "2s"}, "--shot-at needs TIME:FILE.png"},
      {{"--shot-at", "soon:a.png"}, "not a time"},
      {{"--shot-on-key", "0:a.png"}, "not a key number"},
      {{"--keys", "5 +1s nokey"}, "--keys: not a key: 'nokey'"},
  };
  for (const Row& r : rows) {
    std::string error;
    const auto line = cli::parse_command_line(kelvra_tool::run_args_spec(), r.args, error);
    ASSERT_TRUE(line) << error;
    // The failure text names the row by its second argument, so a new row needs an option and its
    // value.
    EXPECT_FALSE(kelvra_tool::parse_run_options(*line, error)) << r.args[1];
    // Only a telling part of the message is looked for, so the wording around it may change.
    EXPECT_NE(error.find(r.says), std::string::npos) << r.args[1] << ": " << error;
  }
}

// An allocation that cannot be had is one line and status 1, never an abort.
TEST(OutOfMemory, OneLineAndStatusOne) {
  // The body is a function so that it can throw inside the call under test. The last row does not
  // throw bad_alloc: a vector asked for more than max_size() throws std::length_error, which must
  // get the same answer.
  struct Row {
    const char* name;
    std::function<int()> body;
    int status;
    const char* says;
  } rows[] = {
      {"the body's own status", [] { return 7; }, 7, ""},
      {"a refused allocation", []() -> int { throw std::bad_alloc(); }, 1, "kelvra-tool pack-picture: out of memory\n"},
      {"a size past what a vector holds", [] { return static_cast<int>(std::vector<double>(SIZE_MAX / 2).size()); }, 1,
       "kelvra-tool pack-picture: out of memory\n"},
  };
  for (const Row& r : rows) {
    std::FILE* messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(cli::answer_out_of_memory("kelvra-tool pack-picture", r.body, messages), r.status) << r.name;
    // Reading a stream just written to needs a repositioning in between, and the text starts at
    // the front.
    std::rewind(messages);
    // Zero-filled and read one byte short, so the text stays terminated whatever its length.
    char said[128] = {};
    std::fread(said, 1, sizeof said - 1, messages);
    std::fclose(messages);
    EXPECT_STREQ(said, r.says) << r.name;
  }
}

// With no argument the show folder is the current one. The last message is compared right after
// the call that sets it, since the refusal before it uses the same string.
TEST(DesktopOptions, AShowFolderOrNothing) {
  std::string error;
  auto o = desktop::parse_desktop_options({}, error);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->show_dir, ".");
  o = desktop::parse_desktop_options({"my show"}, error);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->show_dir, "my show");
  EXPECT_TRUE(o->show_dir_given);
  EXPECT_FALSE(desktop::parse_desktop_options({"a", "b"}, error));
  EXPECT_FALSE(desktop::parse_desktop_options({"--demo", "a"}, error));
  EXPECT_EQ(error, "--demo plays the demo: give no show folder with it");
}

}  // namespace

#ifdef KELVRA_PATH
namespace {

// What bash offers at the cursor (the last word), with each program's own
// completion script, as the package installs it.
std::string offered(const std::string& program, const std::string& words, const std::string& path_first) {
  test_support::ScratchDir scratch;
  const std::filesystem::path script = scratch / "complete.sh";
  {
    // The inner block closes the file, so the whole script is on disk before bash reads it.
    std::ofstream out(script);
    const std::string fn = program == KELVRA_PATH ? "_kelvra" : "_kelvra_tool";
    // The words go in unquoted, so a '' becomes an empty last word: `kelvra --scaling ''` is three
    // words with the cursor at index 2. Each offer is printed with a bar after it, which keeps one
    // that contains spaces distinct from two offers.
    out << "source <(\"" << program << "\" --bash-completion)\n"
        << "PATH=\"" << path_first << ":$PATH\"\n"
        << "COMP_WORDS=(" << words << ")\n"
        << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        << fn << "\n"
        << "printf '%s|' \"${COMPREPLY[@]}\"\n";
  }
  std::FILE* p = popen(("cd \"" + scratch.path().string() + "\" && bash complete.sh").c_str(), "r");
  std::string got;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) got += buf;
  // If the shell could not be started the result is empty, which matches no row.
  if (p) pclose(p);
  return got;
}

TEST(Completion, OffersTheValuesAnOptionTakes) {
  test_support::ScratchDir bin;
  // A stand-in kelvra that lists two sound outputs, one with spaces.
  {
    // It answers nothing but --list-audio, and stands first in PATH, so the offered devices do not
    // depend on the computer running the test.
    std::ofstream out(bin / "kelvra");
    out << "#!/bin/sh\n[ \"$1\" = --list-audio ] && printf 'Built-in Audio Analog Stereo\\nUSB Headset\\n'\n";
  }
  // A file written through a stream is not executable by itself, and the shell could not run it as
  // a command.
  std::filesystem::permissions(bin / "kelvra", std::filesystem::perms::owner_all);
  struct Row {
    const char* program;
    const char* words;
    const char* offered;
  };
  // An empty last word offers all values, a begun one those that start with it. The comparison is
  // exact, so the order of the offers counts too.
  const Row rows[] = {
      {KELVRA_PATH, "kelvra --scaling ''", "sharp|integer|nearest|"},
      {KELVRA_PATH, "kelvra --scaling n", "nearest|"},
      {KELVRA_PATH, "kelvra --window 9", "960x720|"},
      {KELVRA_PATH, "kelvra --audio-device ''", "Built-in Audio Analog Stereo|USB Headset|"},
      {KELVRA_PATH, "kelvra --audio-device U", "USB Headset|"},
      {KELVRA_PATH, "kelvra --fu", "--fullscreen|"},
      {KELVRA_TOOL_PATH, "kelvra-tool pack-sample in.wav out --dither ''", "none|triangular|shaped|"},
      {KELVRA_TOOL_PATH, "kelvra-tool pack-sample in.wav out --dither t", "triangular|"},
      {KELVRA_TOOL_PATH, "kelvra-tool pack-picture in.png out --slot ''", "0|1|2|3|4|5|6|7|"},
      {KELVRA_TOOL_PATH, "kelvra-tool unpack-picture --slot 7", "7|"},
      {KELVRA_TOOL_PATH, "kelvra-tool record --scale ''", "1|2|3|4|"},
      {KELVRA_TOOL_PATH, "kelvra-tool pack-sample --tr", "--trim|"},
  };
  for (const Row& r : rows) EXPECT_EQ(offered(r.program, r.words, bin.path().string()), r.offered) << r.words;
}

}  // namespace
#endif
