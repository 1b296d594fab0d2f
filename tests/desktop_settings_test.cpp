// The window's settings file: what its lines set and what they are warned
// about, a key rewritten in place with everything else kept, the files that
// cannot be read, and the old volume file read once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hosts/desktop/options.h"
#include "hosts/desktop/settings.h"
#include "scratch_dir.h"

namespace {

using desktop::Scaling;
using desktop::Settings;
using desktop::Size;

// Checks the settings from text to disk: parsing lines into values and warnings, rewriting one key
// in a text, loading and remembering through a store, and laying command-line options over the
// result. The parsing, rewriting and option tests work on strings alone, while the store tests use
// real files in a scratch folder. A store is loaded first and then asked to remember, because what
// the load found decides whether and how it may write. Results are compared as whole settings, so
// a key changed by mistake shows up too.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line runs. Earlier content is replaced, and the folder has to exist already.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// A bad line costs one warning and leaves its key at the default; it neither stops the parsing nor
// touches other keys.
TEST(Settings, EachLineSetsOrIsWarnedAbout) {
  struct Row {
    const char* name;
    const char* text;
    std::function<void(Settings&)> expect;  // what the text changes from the defaults
    const char* warning;                    // "" for none; else a part of the one warning
  };
  // The last row puts the bad volume between two good lines, so it shows that lines before and
  // after an error both count.
  const Row rows[] = {
      {"nothing", "", [](Settings&) {}, ""},
      {"comments and blank lines", "# my settings\n\n   # indented\n\t\n", [](Settings&) {}, ""},
      {"full screen", "fullscreen = yes\n", [](Settings& s) { s.fullscreen = true; }, ""},
      {"full screen as true, any case", "FullScreen=TRUE", [](Settings& s) { s.fullscreen = true; }, ""},
      {"windowed", "fullscreen = off\n", [](Settings&) {}, ""},
      {"integer scaling", "scaling = integer\n", [](Settings& s) { s.scaling = Scaling::Integer; }, ""},
      {"nearest, CRLF", "scaling = nearest\r\n", [](Settings& s) { s.scaling = Scaling::Nearest; }, ""},
      {"a window size", "window = 1280x960\n", [](Settings& s) { s.window = {1280, 960}; }, ""},
      {"a volume", "volume = 80\n", [](Settings& s) { s.volume_percent = 80; }, ""},
      {"a volume with its percent sign", "volume = 45%\n", [](Settings& s) { s.volume_percent = 45; }, ""},
      {"a sound output with spaces", "audio-device = Built-in Audio Analog Stereo\n",
       [](Settings& s) { s.audio_device = "Built-in Audio Analog Stereo"; }, ""},
      {"a quoted sound output", "audio-device = \" USB \"\n", [](Settings& s) { s.audio_device = " USB "; }, ""},
      {"a byte-order mark", "\xEF\xBB\xBFvolume = 70\n", [](Settings& s) { s.volume_percent = 70; }, ""},
      {"the last line of a key wins", "volume = 20\nvolume = 30\n", [](Settings& s) { s.volume_percent = 30; }, ""},
      {"a typo names the key meant", "fulscreen = yes\n", [](Settings&) {},
       "line 1: unknown setting 'fulscreen'; did you mean 'fullscreen'?"},
      {"an unknown key lists the known", "colour = blue\n", [](Settings&) {},
       "unknown setting 'colour' (kelvra knows fullscreen, scaling, window, volume and audio-device)"},
      {"a line that is not key = value", "volume 80\n", [](Settings&) {}, "line 1: not 'key = value': 'volume 80'"},
      {"a bad yes or no", "fullscreen = maybe\n", [](Settings&) {}, "fullscreen is yes or no, not 'maybe'"},
      {"a bad scaling, with a guess", "scaling = sharpe\n", [](Settings&) {},
       "scaling is sharp, integer or nearest, not 'sharpe'; did you mean 'sharp'?"},
      {"a window without its x", "window = 1280\n", [](Settings&) {}, "window is WIDTHxHEIGHT"},
      {"a window too small", "window = 100x80\n", [](Settings&) {}, "not '100x80'"},
      {"a window larger than any display", "window = 20000x9000\n", [](Settings&) {}, "not '20000x9000'"},
      {"a volume past the most", "volume = 151\n", [](Settings&) {}, "volume is a percentage from 0 to 150, not '151'"},
      {"a negative volume", "volume = -5\n", [](Settings&) {}, "not '-5'"},
      {"the line's number is counted past comments", "# one\n# two\nvolume = loud\n", [](Settings&) {}, "line 3: "},
      {"a bad line does not spoil the good ones", "scaling = integer\nvolume = loud\nwindow = 800x600\n",
       [](Settings& s) {
         s.scaling = Scaling::Integer;
         s.window = {800, 600};
       },
       "line 2: volume"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The second argument is only the name that warnings begin with; no file is opened here.
    const desktop::SettingsRead got = desktop::parse_settings(r.text, "kelvra.conf");
    Settings want;
    r.expect(want);
    EXPECT_EQ(got.settings, want);
    if (*r.warning == '\0') {
      EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
    } else {
      // Exactly one warning is required before it is read by index, and a second complaint about
      // the same line would fail too.
      ASSERT_EQ(got.warnings.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this tests how the
      // warning begins.
      EXPECT_EQ(got.warnings[0].rfind("kelvra.conf line ", 0), 0u) << got.warnings[0];
      EXPECT_NE(got.warnings[0].find(r.warning), std::string::npos) << got.warnings[0];
    }
  }
}

// Works from text to text. Where a key stands twice the last line is the one changed, matching the
// parser, which lets the last one win; changing the first would have no effect on the next load.
TEST(Settings, ARememberedKeyChangesItsLineAndNothingElse) {
  struct Row {
    const char* name;
    const char* before;
    const char* after;
  };
  // The replaced line is written afresh, so "window=640x480 " loses its odd spacing and becomes
  // "window = 800x600". Its line end is kept, CRLF included, and a last line without an end gets
  // one before anything is appended.
  const Row rows[] = {
      {"no file yet", "", "window = 800x600\n"},
      {"appended after the rest", "# mine\nvolume = 80\n", "# mine\nvolume = 80\nwindow = 800x600\n"},
      {"appended to a last line without its end", "volume = 80", "volume = 80\nwindow = 800x600\n"},
      {"replaced where it stands", "# size\nwindow=640x480 \nscaling = nearest\n",
       "# size\nwindow = 800x600\nscaling = nearest\n"},
      {"the last of two, the one that counts", "window = 1x1\nwindow = 2x2\n", "window = 1x1\nwindow = 800x600\n"},
      {"a CRLF file keeps its line ends", "window = 640x480\r\nvolume = 9\r\n", "window = 800x600\r\nvolume = 9\r\n"},
      {"commented out is not set", "# window = 640x480\n", "# window = 640x480\nwindow = 800x600\n"},
      {"an unknown key and a bad line are kept", "colour = blue\nnonsense\n",
       "colour = blue\nnonsense\nwindow = 800x600\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(desktop::with_setting(r.before, "window", "800x600"), r.after) << r.name;
}

// Only an absolute config folder is used. A missing or relative one falls back to .config in the
// home folder, and with no home either the path is empty, meaning there is no file to use.
TEST(Settings, TheFileIsInTheConfigFolder) {
  EXPECT_EQ(desktop::settings_file("/cfg", "/home/ann"), "/cfg/kelvra/kelvra.conf");
  EXPECT_EQ(desktop::settings_file(nullptr, "/home/ann"), "/home/ann/.config/kelvra/kelvra.conf");
  EXPECT_EQ(desktop::settings_file("relative", "/home/ann"), "/home/ann/.config/kelvra/kelvra.conf");
  EXPECT_EQ(desktop::settings_file("", nullptr), "");
}

// Keeps what one load gave, so a test can look at the settings and the warnings together.
struct Loaded {
  Settings settings;
  std::vector<std::string> warnings;
};

// The caller passes the store in because remember must be called on the same store that did the
// load. The settings are taken after the load has finished.
Loaded load(desktop::SettingsStore& store, const std::filesystem::path& file) {
  Loaded l;
  store.load(file, [&](const std::string& w) { l.warnings.push_back(w); });
  l.settings = store.settings();
  return l;
}

// The store keeps in mind that its load failed. A later remember is then refused with a reason,
// since writing would replace something the person put there with a file made from defaults.
TEST(SettingsStore, WhatCannotBeReadGivesTheDefaultsWithOneWarningAndIsNeverWrittenOver) {
  test_support::ScratchDir scratch;
  const std::filesystem::path file = scratch / "kelvra.conf";
  struct Row {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  // The oversized file begins with a good volume line, so getting the defaults shows that no part
  // of it was used. A link to nowhere earns a warning, whereas a file that is simply absent does
  // not.
  const Row rows[] = {
      {"a folder", [&] { std::filesystem::create_directory(file); }, "a folder"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "a FIFO"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }, "a device"},
      {"larger than any settings file",
       [&] { write(file, "volume = 10\n" + std::string(desktop::kSettingsFileMostBytes, '#')); }, "more than"},
      {"a link to nowhere", [&] { std::filesystem::create_symlink(scratch / "gone", file); }, "cannot open"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears what the previous row made. A symbolic link is removed itself and not followed, so
    // /dev/zero is left alone.
    std::filesystem::remove_all(file);
    r.make();
    // Each row needs a new store, or a refusal remembered from the row before could hide a mistake
    // in this one.
    desktop::SettingsStore store;
    const Loaded l = load(store, file);
    EXPECT_EQ(l.settings, Settings{});
    ASSERT_EQ(l.warnings.size(), 1u);
    EXPECT_NE(l.warnings[0].find(r.says), std::string::npos) << l.warnings[0];
    EXPECT_NE(l.warnings[0].find("kelvra's defaults"), std::string::npos) << l.warnings[0];
    std::string why;
    EXPECT_FALSE(store.remember("volume", "50", why));
    EXPECT_NE(why.find("not written over"), std::string::npos) << why;
  }
  // The oversized file is still all there.
  std::filesystem::remove_all(file);
  // The last row left a dangling link at this path, so the large file has to be made again.
  write(file, "volume = 10\n" + std::string(desktop::kSettingsFileMostBytes, '#'));
  desktop::SettingsStore store;
  load(store, file);
  std::string why;
  store.remember("volume", "50", why);
  // The first line, "volume = 10" with its line end, is 12 bytes long. An unchanged total shows
  // that the refused remember neither cut the file short nor added to it.
  EXPECT_EQ(std::filesystem::file_size(file), 12 + desktop::kSettingsFileMostBytes);
}

// Goes through a first run with no file, then an edit made by hand between two uses of the same
// store. The second load picks up that edit before the next key is remembered.
TEST(SettingsStore, RemembersWholeKeepingThePersonsLines) {
  test_support::ScratchDir scratch;
  // The kelvra folder does not exist yet, so the first remember has to create it as well as the
  // file.
  const std::filesystem::path file = scratch / "kelvra" / "kelvra.conf";
  desktop::SettingsStore store;
  Loaded l = load(store, file);
  EXPECT_TRUE(l.warnings.empty()) << "no file is no warning";
  EXPECT_EQ(l.settings, Settings{});
  std::string why;
  ASSERT_TRUE(store.remember("window", "800x600", why)) << why;
  EXPECT_EQ(read(file), "window = 800x600\n") << "the folder is made";

  write(file, "# by hand\nscaling = nearest\nwindow = 800x600\nbogus\n");
  l = load(store, file);
  EXPECT_EQ(l.settings.scaling, Scaling::Nearest);
  // The one warning is for the bogus line, which must still be in the file after the next write.
  EXPECT_EQ(l.warnings.size(), 1u);
  ASSERT_TRUE(store.remember("volume", "70", why)) << why;
  EXPECT_EQ(read(file), "# by hand\nscaling = nearest\nwindow = 800x600\nbogus\nvolume = 70\n");
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "kelvra.conf") << "nothing is left beside it";
}

// The old file lies beside the new one and is used only while the new one is absent. The first
// remember moves its value over and then removes it.
TEST(SettingsStore, TheOldVolumeFileIsReadOnceThenGoes) {
  test_support::ScratchDir scratch;
  const std::filesystem::path file = scratch / "kelvra.conf";
  const std::filesystem::path old = scratch / "volume";
  write(old, "40\n");
  desktop::SettingsStore store;
  Loaded l = load(store, file);
  EXPECT_EQ(l.settings.volume_percent, 40);
  EXPECT_TRUE(store.from_old_volume_file());
  std::string why;
  ASSERT_TRUE(store.remember("window", "800x600", why)) << why;
  // Only the window was remembered, yet the volume is written as well. Without that line, removing
  // the old file would lose the person's 40.
  EXPECT_EQ(read(file), "volume = 40\nwindow = 800x600\n");
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(store.from_old_volume_file());

  // With kelvra.conf there, an old file is not read.
  write(old, "10\n");
  l = load(store, file);
  // The 40 now comes from kelvra.conf; a 10 here would mean the old file had been read again.
  EXPECT_EQ(l.settings.volume_percent, 40);
  EXPECT_FALSE(store.from_old_volume_file());

  // The old file made nothing but the volume mean anything.
  std::filesystem::remove(file);
  write(old, "loud\n");
  l = load(store, file);
  // The same store held 40 a moment ago, so this also shows that a load starts from the defaults
  // and not from the values of the load before.
  EXPECT_EQ(l.settings, Settings{});
}

// Options are parsed on their own and then laid over the file's settings, so a key without an
// option keeps the file's value.
TEST(DesktopOptions, TheCommandLineWinsOverTheFile) {
  struct Row {
    std::vector<std::string> args;
    std::function<void(Settings&)> expect;  // over a file that sets every key
    const char* error;                      // "" when taken
  };
  // Every key gets a value here so that one lost or reset by an option shows up in the comparison.
  // Full screen is on so that --windowed has something to undo.
  const auto file = [] {
    Settings s;
    s.fullscreen = true;
    s.scaling = Scaling::Nearest;
    s.window = {800, 600};
    s.volume_percent = 30;
    s.audio_device = "USB";
    return s;
  }();
  // An empty --audio-device= still counts as given and replaces "USB", unlike leaving the option
  // out. Rows with an error have no expectation function, because the loop moves on before it
  // would call one.
  const Row rows[] = {
      {{}, [](Settings&) {}, ""},
      {{"--windowed"}, [](Settings& s) { s.fullscreen = false; }, ""},
      {{"--fullscreen", "--scaling", "integer"}, [](Settings& s) { s.scaling = Scaling::Integer; }, ""},
      {{"--scaling=SHARP"}, [](Settings& s) { s.scaling = Scaling::Sharp; }, ""},
      {{"--window", "1440x1080"}, [](Settings& s) { s.window = {1440, 1080}; }, ""},
      {{"--audio-device", "Built-in"}, [](Settings& s) { s.audio_device = "Built-in"; }, ""},
      {{"--audio-device="}, [](Settings& s) { s.audio_device = ""; }, ""},
      {{"--fullscreen", "--windowed"}, nullptr, "--fullscreen and --windowed: give one of them"},
      {{"--scaling", "smooth"}, nullptr, "--scaling is sharp, integer or nearest, not 'smooth'"},
      {{"--scaling", "nearst"}, nullptr, "--scaling is sharp, integer or nearest, not 'nearst'; did you mean 'nearest'?"},
      {{"--window", "big"}, nullptr, "--window is WIDTHxHEIGHT, from 160x120 to 16384x16384, not 'big'"},
      {{"--scaling"}, nullptr, "--scaling needs a value"},
      {{"--fulscreen"}, nullptr, "unknown option --fulscreen; did you mean '--fullscreen'?"},
  };
  for (const Row& r : rows) {
    std::string joined;
    for (const auto& a : r.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    const auto o = desktop::parse_desktop_options(r.args, error);
    if (*r.error) {
      EXPECT_FALSE(o);
      // The whole message is compared, not a part of it as with the file's warnings, so the guess
      // at the end is checked too.
      EXPECT_EQ(error, r.error);
      continue;
    }
    ASSERT_TRUE(o) << error;
    // Starts from the file's values, so each row states only what its options change.
    Settings want = file;
    r.expect(want);
    EXPECT_EQ(desktop::with_options(file, *o), want);
  }
}

}  // namespace
