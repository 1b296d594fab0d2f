// The show driver end to end on the emulated PC: the menu, the early ends,
// the loading display, the show loop's keys and the shutdown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/bios/timer.h"
#include "pc/bios/keyboard.h"
#include "pc/program_view.h"
#include "program/state.h"
#include "show_fixture.h"
#include "sound/sequencer.h"

namespace show_test {
namespace {

using ShowMain = ShowTest;

TEST_F(ShowMain, SilentShowRunsToEscAndGivesEverythingBack) {
  write_show_files();
  boot();
  // Both keys are typed at time 0. The menu takes the '5', and the ESC stays in the keyboard
  // buffer until the first picture's wait reads it, so no later key is needed to end the show.
  type({{0, key('5')}, {0, key(kEsc)}});
  const RunEnd end = run();

  EXPECT_TRUE(end.returned);
  // Eleven markers are one for each of the eight pictures and three samples. The sample loader
  // prints its marker even with sound off, when it opens no file.
  EXPECT_EQ(console_, kMenu + kLoading + markers(11));
  EXPECT_EQ(screen().mode, 0x03);
  EXPECT_TRUE(m().dos.blocks.empty());
  EXPECT_TRUE(m().dos.files.empty());
  // No PIT, no vector, no clock.
  EXPECT_TRUE(writes_to(0x40).empty());
  EXPECT_TRUE(writes_to(0x43).empty());
  EXPECT_TRUE(events("dos", "setvect").empty());
  EXPECT_TRUE(events("dos", "setdate").empty());
  EXPECT_TRUE(events("dos", "settime").empty());
  EXPECT_TRUE(events("driver").empty());
}


// Pictures shown so far: show_picture and the display set-up each set the
// screen-off bit once.
int pictures_shown(const ShowTest& t) {
  // Starting at -1 takes off the display set-up's own write, so one picture gives 2 matching
  // writes and a result of 1. A run that never sets up the display gives -1.
  int n = -1;
  // Port 0x3C5 is the VGA sequencer's data port. The selected register is not looked at, so a
  // write to another register with bit 0x20 set would be counted too.
  for (uint8_t v : t.writes_to(0x3C5))
    if (v & 0x20) ++n;
  return n;
}

// A key read while the first picture is on screen, after its fade-in.
const pc::Nanos kDuringFirstPicture = pc::frames_to_ns(700);

TEST_F(ShowMain, MenuKeys) {
  struct Row {
    const char* name;
    pc::KeyStroke menu_key;
    uint16_t sound_enabled, dac_port;
    int pictures;  // a key without a character leaves its scan code for the first wait
  };
  const Row rows[] = {
      {"1 Sound Blaster", key('1'), 1, 0, 1},
      {"2 D/A at 278h", key('2'), 1, 0x278, 1},
      {"3 D/A at 378h", key('3'), 1, 0x378, 1},
      {"4 D/A at 3BCh", key('4'), 1, 0x3BC, 1},
      {"5 none", key('5'), 0, 0, 1},
      {"unlisted key", key('x'), 0, 0, 1},
      {"function key", key(0, 0x3B), 0, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    write_show_files();
    boot();
    type({{0, row.menu_key}, {kDuringFirstPicture, key(kEsc)}});
    const RunEnd end = run();
    EXPECT_TRUE(end.returned);
    EXPECT_EQ(program::sound_enabled, row.sound_enabled);
    EXPECT_EQ(program::dac_port, row.dac_port);
    // In the function key row the menu reads 0 and picks silence, then the scan code 0x3B ends the
    // first wait. The ESC at frame 700 comes after that wait's drain, stays buffered and ends the
    // second picture's wait, hence 2.
    EXPECT_EQ(pictures_shown(*this), row.pictures);
    EXPECT_EQ(console_, kMenu + kLoading + markers(11));
    EXPECT_TRUE(m().dos.blocks.empty());
    if (row.dac_port != 0) {
      EXPECT_FALSE(writes_to(row.dac_port).empty());
    }
  }
}

TEST_F(ShowMain, EarlyEnds) {
  struct Row {
    const char* name;
    std::function<void(ShowTest&)> setup;
    uint8_t menu_key;
    std::string console;  // what the run prints, in full
    size_t blocks_held;   // left for DOS to take back at the program's end
    bool driver_ended;    // function 9 was called
  };
  const std::string loaded_pictures = kMenu + kLoading + markers(8);
  // The held blocks show the order of the work. With kelvra.003 gone, pictures 0 to 2 have printed
  // three markers, yet all eight picture buffers are held: they are reserved before the first file
  // is read. With kelvra.009 gone, 8 + 3 = 11 are held after one sample marker. The VGA test comes
  // after all the loading, when every block has been given back.
  const Row rows[] = {
      {"no document file", [](ShowTest& t) { t.remove_file("kelvra.doc"); }, '5',
       "I just wonder where the DOC file is...\n", 0, false},
      {"ESC at the menu", [](ShowTest&) {}, kEsc, kMenu, 0, false},
      {"no driver file", [](ShowTest& t) { t.remove_file("CT-VOICE.DRV"); }, '1',
       kMenu + "No CT-VOICE.DRV found!\n", 0, false},
      {"no sound card", [](ShowTest& t) { t.config_.sound_card_present = false; }, '1',
       kMenu + "No SB found!\n", 1, false},
      {"no memory for picture 3", [](ShowTest& t) { t.config_.free_memory_kib = 100; }, '5',
       kMenu + kLoading + "Out of memory.\n", 3, false},
      {"no memory for sample 1", [](ShowTest& t) { t.config_.free_memory_kib = 320; }, '2',
       loaded_pictures + "Out of memory.\n", 1, false},
      {"picture file missing, silent", [](ShowTest& t) { t.remove_file("kelvra.003"); }, '5',
       kMenu + kLoading + markers(3) + "\nData file(s) missing.\n", 8, false},
      {"sample file missing, D/A", [](ShowTest& t) { t.remove_file("kelvra.009"); }, '4',
       loaded_pictures + markers(1) + "\nData file(s) missing.\n", 11, false},
      {"picture file missing after the Sound Blaster start-up",
       [](ShowTest& t) { t.remove_file("kelvra.000"); }, '1',
       kMenu + kLoading + "\nData file(s) missing.\n", 8, true},
      {"no VGA", [](ShowTest& t) { t.config_.vga_present = false; }, '5',
       kMenu + kLoading + markers(11) + "No VGA card found.\n", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    write_show_files();
    // The row's change goes between these two calls: after the files are written, since it may
    // remove one, and before boot, which builds the PC from config_.
    row.setup(*this);
    boot();
    // The late ESC is a backstop. A run that wrongly got as far as the show would end there by
    // returning, leave exit_status empty and fail the assertion below instead of waiting for a
    // key.
    type({{0, key(row.menu_key)}, {kDuringFirstPicture, key(kEsc)}});
    const RunEnd end = run();
    ASSERT_TRUE(end.exit_status.has_value());
    EXPECT_EQ(*end.exit_status, 0);
    EXPECT_EQ(console_, row.console);
    EXPECT_EQ(m().dos.blocks.size(), row.blocks_held);
    EXPECT_TRUE(m().dos.files.empty());
    bool ended = false;
    // The driver's function number is traced as "bx". An event without that field reads as -1,
    // which cannot match 9.
    for (const auto& e : events("driver"))
      if (e["bx"] == 9) ended = true;
    EXPECT_EQ(ended, row.driver_ended);
    // None of them can happen with the timer service installed.
    EXPECT_TRUE(events("dos", "setvect").empty());
    EXPECT_EQ(m().cpu.get_vector(0x08), pc::bios::kTimerHandler);
  }
}

TEST_F(ShowMain, OnlyTheKeyThatEndsTheWaitIsTested) {
  // Typed while the first picture fades in: 'a' ends the wait, the 'b' and
  // ESC behind it are drained unread, so the second picture waits for the
  // ESC typed later.
  write_show_files();
  boot();
  const pc::Nanos fading_in = pc::frames_to_ns(300);
  // The second picture starts near frame 140 + 641 = 781 and is fully shown near 781 + 384 = 1165,
  // so an ESC at 1400 finds it waiting.
  type({{0, key('5')}, {fading_in, key('a')}, {fading_in, key('b')}, {fading_in, key(kEsc)},
        {pc::frames_to_ns(1400), key(kEsc)}});
  EXPECT_TRUE(run().returned);
  EXPECT_EQ(pictures_shown(*this), 2);
}

TEST_F(ShowMain, PicturesComeInOrderAndTheFirstFollowsTheEighth) {
  write_show_files();
  boot();
  // One key during each picture's fade-in: the text fade, then 384 + 257
  // retraces per picture.
  std::vector<std::pair<pc::Nanos, pc::KeyStroke>> keys = {{0, key('5')}};
  // Key k comes 200 retraces into picture k's fade-in: key 0 at 340, key 8 at 140 + 5128 + 200 =
  // 5468. Being buffered before the wait begins, it ends the wait at once, which keeps every
  // picture to 641 retraces and the later times valid.
  for (int k = 0; k < 9; ++k)
    keys.push_back({pc::frames_to_ns(140 + 641 * k + 200), key(k == 8 ? kEsc : ' ')});
  type(keys);
  std::vector<int> colours;
  // Read 1 is the menu's, so it is skipped. Picture i is solid colour i + 1, so the first pixel
  // alone tells which picture is up when its key is read.
  on_key_read = [&](int n) {
    if (n >= 2) colours.push_back(screen().memory[0]);
  };
  EXPECT_TRUE(run().returned);
  EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
}

TEST_F(ShowMain, AfterEscTheKeyboardIsDrainedAndThePictureFadesOut) {
  write_show_files();
  boot();
  type({{0, key('5')}, {kDuringFirstPicture, key(kEsc)}, {kDuringFirstPicture, key('z')}});
  pc::Nanos esc_read = -1;
  on_key_read = [&](int n) {
    if (n == 2) esc_read = host_view().now();
  };
  EXPECT_TRUE(run().returned);
  EXPECT_FALSE(pc::bios::key_waiting(m().memory));
  int index_writes = 0;
  // The comparison includes esc_read itself, as the virtual clock need not move between the read
  // and the first write. Had ESC never been read, esc_read would still be -1 and the fade-in's
  // writes would be counted as well.
  for (const auto& w : writes_to_ports({0x3C8}))
    if (w.at >= esc_read) ++index_writes;
  EXPECT_EQ(index_writes, 64 * 4);
  EXPECT_EQ(screen().mode, 0x03);
}

TEST_F(ShowMain, ShutdownOnTheSoundPaths) {
  struct Row {
    const char* name;
    uint8_t menu_key;
    bool sound_blaster;
  };
  for (const Row& row : {Row{"D/A", '3', false}, Row{"Sound Blaster", '1', true}}) {
    SCOPED_TRACE(row.name);
    fresh_row();
    write_show_files();
    boot();
    type({{0, key(row.menu_key)}, {kDuringFirstPicture, key(kEsc)}});
    EXPECT_TRUE(run().returned);
    EXPECT_EQ(m().cpu.get_vector(0x08), pc::bios::kTimerHandler);
    const std::vector<uint8_t> pit = writes_to(0x40);
    // Four bytes are at least two divisors of two bytes each, one set at installation and one at
    // shutdown. The check also keeps the end() - 2 below within the vector.
    ASSERT_GE(pit.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(pit.end() - 2, pit.end()), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(events("dos", "setdate").size(), 1u);
    EXPECT_EQ(events("dos", "settime").size(), 1u);
    EXPECT_TRUE(m().dos.blocks.empty());
    EXPECT_EQ(screen().mode, 0x03);

    std::vector<int64_t> functions;
    pc::Nanos fn9_at = -1;
    for (const auto& e : events("driver")) {
      functions.push_back(e["bx"]);
      if (e["bx"] == 9) fn9_at = e.t;
    }
    if (row.sound_blaster) {
      // Five is the least a full run makes: three start-up calls, at least one function 6, and the
      // closing function 9.
      ASSERT_GE(functions.size(), 5u);
      EXPECT_EQ(std::vector<int64_t>(functions.begin(), functions.begin() + 3), (std::vector<int64_t>{3, 5, 4}));
      EXPECT_EQ(functions.back(), 9);
      // Function 9 comes after the vector is given back.
      EXPECT_GE(fn9_at, events("dos", "setvect").back().t);
      // The bound i + 1 leaves out the last call, the function 9 tested above.
      for (size_t i = 3; i + 1 < functions.size(); ++i) EXPECT_EQ(functions[i], 6);
    } else {
      EXPECT_TRUE(functions.empty());
    }
  }
}

// The Sound Blaster start-up, after the menu and before any buffer: the
// driver initialised, told where its status word is, and the card's speaker
// turned on, without which the card plays nothing.
TEST_F(ShowMain, TheSoundBlasterStartUpTurnsTheSpeakerOnBeforeLoading) {
  write_show_files();
  boot();
  type({{0, key('1')}, {kDuringFirstPicture, key(kEsc)}});
  bool speaker_on_during_the_show = false;
  on_key_read = [&](int n) {
    if (n == 2) speaker_on_during_the_show = m().sound_card.speaker_on;
  };
  ASSERT_TRUE(run().returned);

  // The calls in their order among the memory requests, the driver image's first.
  std::vector<std::string> steps;
  for (const auto& e : events("")) {
    if (e.ev == "driver") steps.push_back("fn" + std::to_string(e["bx"]));
    if (e.ev == "dos" && e.fn == "alloc") steps.push_back("alloc");
    if (steps.size() == 5) break;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"alloc", "fn3", "fn5", "fn4", "alloc"}));
  const std::vector<TraceEvent> calls = events("driver");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1]["es"], 0x9000);
  EXPECT_EQ(calls[1]["di"], 0xFFFE);
  EXPECT_EQ(calls[2]["ax"], 1) << "function 4 with AX 1: the speaker on";
  EXPECT_TRUE(speaker_on_during_the_show) << "the card's speaker, as the driver left it";
}

// A stop from outside, wherever it lands, leaves the PC as the program found it.
TEST_F(ShowMain, StopShutdown) {
  struct Row {
    const char* name;
    uint8_t menu_key;  // 0: no key at all, the stop lands at the menu
    std::function<void(ShowTest&)> arm;
    bool timer_installed;
    bool esc = true;  // without it the key script runs out at the first wait
  };
  // A marker is two characters, so for n = 5 the search starts once 10 have been printed. The
  // match stays true afterwards, so each later console write asks for the stop again. The hook
  // holds n by copy because it outlives this call.
  auto stop_at_marker = [](int n) {
    return [n](ShowTest& t) {
      t.on_console = [&t, n](const char*, size_t) {
        if (t.console_.size() >= 2 * static_cast<size_t>(n) && t.console_.find(markers(n)) != std::string::npos)
          t.m().host.request_stop(pc::StopReason::keyboard_break());
      };
    };
  };
  // Read 1 is the menu key and read 2 the ESC, so n = 2 stops the show just as the final fade-out
  // is due.
  auto stop_after_key = [](int n) {
    return [n](ShowTest& t) {
      t.on_key_read = [&t, n](int reads) {
        if (reads == n) t.host_view().request_stop(kHostStop);
      };
    };
  };
  // Ctrl-Break is struck as a key at the given frame. Frame 60 falls in the text fade, which lasts
  // about 140 retraces, and frame 300 in the first fade-in, from about 140 to 524.
  auto stop_at_frame = [](int64_t frame) {
    return [frame](ShowTest& t) { t.type({{0, key('2')}, {pc::frames_to_ns(frame), {0, 0, pc::KeyStroke::CtrlBreak}}}); };
  };
  const Row rows[] = {
      {"at the menu", 0, [](ShowTest&) {}, false},
      {"while loading, Sound Blaster", '1', stop_at_marker(5), false},
      {"during the text fade", '2', stop_at_frame(60), false},
      {"during the first fade-in, D/A", '2', stop_at_frame(300), true},
      {"at the first wait, Sound Blaster", '1', [](ShowTest&) {}, true, false},
      {"during the final fade-out, D/A", '4', stop_after_key(2), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    write_show_files();
    boot();
    if (row.menu_key && row.esc) type({{0, key(row.menu_key)}, {kDuringFirstPicture, key(kEsc)}});
    if (row.menu_key && !row.esc) type({{0, key(row.menu_key)}});
    row.arm(*this);
    const RunEnd end = run();
    // A run that finished before its stop landed would leave this empty, so the row cannot pass by
    // ending normally.
    EXPECT_TRUE(end.stopped.has_value());
    EXPECT_EQ(m().cpu.get_vector(0x08), pc::bios::kTimerHandler);
    EXPECT_TRUE(m().dos.blocks.empty());
    EXPECT_TRUE(m().dos.files.empty());
    EXPECT_EQ(screen().mode, 0x03);
    // The clock is set once, when an installed timer service is taken out. A stop during loading
    // or the text fade comes before installation and must leave the clock alone.
    EXPECT_EQ(events("dos", "settime").size(), row.timer_installed ? 1u : 0u);
    if (row.timer_installed) {
      const std::vector<uint8_t> pit = writes_to(0x40);
      EXPECT_EQ(std::vector<uint8_t>(pit.end() - 2, pit.end()), (std::vector<uint8_t>{0xFF, 0xFF}));
    }
    // The driver is started before the first picture is loaded, so even the stop in mid-loading
    // has to close it with function 9.
    if (row.menu_key == '1') {
      const auto calls = events("driver");
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back()["bx"], 9);
    }
  }
}

}  // namespace
}  // namespace show_test
