// How the window tells a show that could not play from one that played, by
// what a person at the prompt would see: the real show's console text and
// how its run ended. And what a path on the command line names.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "hosts/desktop/show_end.h"
#include "hosts/desktop/show_folder.h"
#include "scratch_dir.h"
#include "show/show.h"
#include "show_fixture.h"

namespace {

using show_test::key;
using show_test::kEsc;
using show_test::ShowTest;

// A key read while the first picture is on screen, after its fade-in.
const pc::Nanos kDuringFirstPicture = pc::frames_to_ns(700);

using ShowEnd = ShowTest;

TEST_F(ShowEnd, TheShowsEarlyMessagesMeanItCouldNotPlay) {
  struct Row {
    const char* name;
    std::function<void(ShowTest&)> setup;
    uint8_t menu_key;
    const char* hint;  // a part of kelvra's line; "" when the show played
  };
  const Row rows[] = {
      {"ESC in the show: it played", [](ShowTest&) {}, '5', ""},
      {"ESC at the menu: the person's choice", [](ShowTest&) {}, kEsc, ""},
      {"no document file", [](ShowTest& t) { t.remove_file("kelvra.doc"); }, '5',
       "holds no show (no kelvra.doc): play one with 'kelvra SHOW_DIR' or the demo with 'kelvra --demo'"},
      {"a picture file missing", [](ShowTest& t) { t.remove_file("kelvra.003"); }, '5',
       "the show could not load its files: kelvra.003 is missing; 'kelvra-tool check "},
      {"a picture too large for its slot",
       [](ShowTest& t) { t.write_file("kelvra.001", std::vector<uint8_t>(44001, 0)); }, '5',
       "kelvra.001 is 44001 bytes, more than the 44000 of its slot"},
      {"a sample missing on the D/A path", [](ShowTest& t) { t.remove_file("kelvra.00a"); }, '2',
       "kelvra.00a is missing"},
      {"no driver file", [](ShowTest& t) { t.remove_file("CT-VOICE.DRV"); }, '1',
       "the Sound Blaster needs CT-VOICE.DRV in "},
      {"no sound card", [](ShowTest& t) { t.config_.sound_card_present = false; }, '1',
       "the voice driver found no Sound Blaster"},
      {"no memory", [](ShowTest& t) { t.config_.free_memory_kib = 100; }, '5', "did not fit the PC's memory"},
      {"no VGA", [](ShowTest& t) { t.config_.vga_present = false; }, '5', "VGA did not take"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's setup removes files or changes config_, so each row starts with fresh_row() and a
    // full set of files. The damage has to come after write_show_files(), which would put a
    // removed file back, and before boot().
    fresh_row();
    write_show_files();
    row.setup(*this);
    boot();
    desktop::ConsoleTail tail;
    // The callback refers to this row's own tail, so it is cleared after the run, before the tail
    // goes out of scope.
    on_console = [&](const char* text, size_t length) { tail.write(text, length); };
    // The menu key is there from the start. The later ESC is what ends a show that got as far as
    // its pictures.
    type({{0, key(row.menu_key)}, {kDuringFirstPicture, key(kEsc)}});
    const show_test::RunEnd end = run();
    on_console = nullptr;
    // A run that nothing stopped counts as ended by itself, and a missing exit status counts as 0.
    const desktop::EndSeen seen{!end.stopped.has_value(), end.exit_status.value_or(0), tail.last_line()};
    const std::string dir = dir_.string();
    // The folder is looked at after the run, while the row's damage is still in it, so the hint
    // can name the file and its size, such as kelvra.001 with 44001 bytes against 44000.
    const desktop::ShowEnd judged = desktop::judge_end(seen, dir, [&] { return desktop::data_file_trouble(dir_); });
    EXPECT_EQ(judged.could_not_play, *row.hint != '\0');
    EXPECT_NE(judged.hint.find(row.hint), std::string::npos) << judged.hint;
    if (judged.could_not_play) {
      EXPECT_NE(judged.hint.find("kelvra-tool check " + dir), std::string::npos);
    }
  }
}

// The verdict needs three things at once: the show ended by itself, its status was 0, and its last
// line ends in one of its messages. Spaces around the message and loading markers before it are
// passed over, but more text after it is not: " >>>>>>No VGA card found." counts, "Data file(s)
// missing. Or not." does not.
TEST(ShowEndJudge, OnlyAShowThatEndedByItselfOnItsMessage) {
  struct Row {
    const char* name;
    desktop::EndSeen seen;
    bool could_not_play;
  };
  const Row rows[] = {
      {"the message as printed", {true, 0, "Data file(s) missing."}, true},
      {"with the spaces of a console line", {true, 0, "  Out of memory.  "}, true},
      {"stopped from outside after it", {false, 0, "Data file(s) missing."}, false},
      {"another status", {true, 1, "Data file(s) missing."}, false},
      {"after the loading markers on their line", {true, 0, " >>>>>>No VGA card found."}, true},
      {"the message with more after it", {true, 0, "Data file(s) missing. Or not."}, false},
      {"the loading markers", {true, 0, " >>>>>>>>>>>>>>>>>>>>>>"}, false},
      {"nothing printed", {true, 0, ""}, false},
  };
  for (const Row& r : rows) {
    // The callback can name a missing file in every row, so a hint left empty comes from the
    // verdict and not from having nothing to say.
    const desktop::ShowEnd e = desktop::judge_end(r.seen, "my show", [] { return "kelvra.002 is missing"; });
    EXPECT_EQ(e.could_not_play, r.could_not_play) << r.name;
    EXPECT_EQ(e.hint.empty(), !r.could_not_play) << r.name;
  }
  // A folder with a space is quoted as a shell would need it.
  const desktop::ShowEnd e = desktop::judge_end({true, 0, "Out of memory."}, "my show", nullptr);
  // No callback was given, so the out-of-memory hint has to be made without asking for file
  // trouble. The outer quotes set off the command, the inner ones keep the folder one argument.
  EXPECT_NE(e.hint.find("'kelvra-tool check 'my show''"), std::string::npos) << e.hint;
  // Where the trouble cannot be named, it is said in general.
  EXPECT_NE(desktop::judge_end({true, 0, "Data file(s) missing."}, "d", [] { return ""; })
                .hint.find("a data file is missing or does not fit its slot"),
            std::string::npos);
}

TEST(ShowEndJudge, TheConsolesLastLineIsTheLastThatHoldsAnything) {
  struct Row {
    std::vector<std::string> writes;
    const char* last;
  };
  // Console text comes in pieces that need not match its lines. In the second row "\nData file"
  // and "(s) missing.\r\n" join into one line, the \r is dropped, and the blank lines after it do
  // not take its place.
  const Row rows[] = {
      {{"\nData file(s) missing.\n"}, "Data file(s) missing."},
      {{"menu\n", " >>", ">>", "\nData file", "(s) missing.\r\n", "\n  \n"}, "Data file(s) missing."},
      {{"no line end"}, "no line end"},
      {{std::string(2000, 'x') + "\nOut of memory.\n"}, "Out of memory."},
      {{}, ""},
      {{"\n\n"}, ""},
  };
  for (const Row& r : rows) {
    desktop::ConsoleTail tail;
    for (const std::string& w : r.writes) tail.write(w.data(), w.size());
    EXPECT_EQ(tail.last_line(), r.last);
  }
}

// The text is "kelvra: " and the hint, wrapped to 80 columns from the cursor's row down and moved
// up if it would pass row 24. With 75 c's the first line would be 83 characters, so "kelvra:"
// stands alone, and the two lines start at row 23 instead of 24.
TEST(ShowEndJudge, KelvrasLineStandsWhereThePromptWouldWrappedAtTheScreensEdge) {
  struct Row {
    const char* name;
    std::string hint;
    int row;
    std::vector<std::string> lines;
    int first_row;
  };
  const std::string long_word(90, 'w');
  const Row rows[] = {
      {"one line at the cursor", "a short line", 12, {"kelvra: a short line"}, 12},
      {"wrapped at a space",
       std::string(70, 'a') + " " + std::string(20, 'b'),
       3,
       {"kelvra: " + std::string(70, 'a'), std::string(20, 'b')},
       3},
      {"a word longer than a row is cut", long_word, 0, {"kelvra:", long_word.substr(0, 80), long_word.substr(80)}, 0},
      {"moved up to end on the last row", "x", 24, {"kelvra: x"}, 24},
      {"two lines from the last row", std::string(75, 'c') + " d", 24, {"kelvra:", std::string(75, 'c') + " d"}, 23},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const desktop::Overlay o = desktop::hint_beneath(r.hint, r.row);
    // Fatal on a mismatch, since the loop indexes r.lines by the count of o.lines.
    ASSERT_EQ(o.lines.size(), r.lines.size());
    for (size_t i = 0; i < o.lines.size(); ++i) {
      EXPECT_EQ(o.lines[i].text, r.lines[i]);
      EXPECT_EQ(o.lines[i].row, r.first_row + static_cast<int>(i));
      EXPECT_LE(o.lines[i].text.size(), 80u);
    }
  }
}

// An existing folder is its own answer, whether or not it holds a show. A file gives the folder it
// is in, if kelvra.doc lies beside it or its name is one of the show's; otherwise it is refused
// with a reason.
TEST(ShowFolder, EachPathGetsItsOwnAnswer) {
  test_support::ScratchDir scratch;
  const auto make = [](const std::filesystem::path& p) { std::ofstream(p) << "x"; };
  std::filesystem::create_directory(scratch / "show");
  make(scratch / "show" / "kelvra.doc");
  make(scratch / "show" / "notes.txt");
  std::filesystem::create_directory(scratch / "parts");
  // With no kelvra.doc in this folder, the file can be accepted by its name alone, matched to
  // "kelvra.003" without regard to case. photo.png beside it is refused.
  make(scratch / "parts" / "KELVRA.003");
  make(scratch / "parts" / "photo.png");
  make(scratch / "letter.txt");
  std::filesystem::create_directory(scratch / "locked");
  const std::vector<std::string> files = {"kelvra.000", "kelvra.003", "kelvra.doc"};
  struct Row {
    const char* name;
    std::string given;
    std::string plays;  // empty: refused
    std::string why;
  };
  const std::string s = scratch.path().string();
  const Row rows[] = {
      {"a folder", s + "/show", s + "/show", ""},
      {"a folder without a show is still the show's to answer", s + "/locked", s + "/locked", ""},
      {"the show's kelvra.doc", s + "/show/kelvra.doc", s + "/show", ""},
      {"any file beside kelvra.doc", s + "/show/notes.txt", s + "/show", ""},
      {"a file of the show's own, named as DOS matches", s + "/parts/KELVRA.003", s + "/parts", ""},
      {"a folder that does not exist", s + "/nonexistent/show", "", s + "/nonexistent/show: no such folder"},
      {"a path through a file", s + "/letter.txt/show", "", "no such folder (a part of the path is a file)"},
      {"a file that is not in a show", s + "/letter.txt", "",
       s + "/letter.txt is a file, not a show folder: give the folder that holds the show's kelvra.doc"},
      {"a picture beside no kelvra.doc", s + "/parts/photo.png", "", "is a file, not a show folder"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string why;
    const auto got = desktop::show_folder_of(r.given, files, "kelvra.doc", why);
    if (r.plays.empty()) {
      EXPECT_FALSE(got);
      EXPECT_NE(why.find(r.why), std::string::npos) << why;
    } else {
      ASSERT_TRUE(got) << why;
      EXPECT_EQ(got->string(), r.plays);
    }
  }
  // A bare file name is in the current folder.
  std::string why;
  // The current folder belongs to the whole process, so it is put back before the ASSERT that
  // could leave the test early.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(scratch / "show");
  const auto got = desktop::show_folder_of("kelvra.doc", files, "kelvra.doc", why);
  std::filesystem::current_path(here);
  ASSERT_TRUE(got) << why;
  // A bare name has no folder part, and the answer is "." rather than an empty path.
  EXPECT_EQ(got->string(), ".");
}

}  // namespace
