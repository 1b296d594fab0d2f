// What the two programs say: a guess at what a mistyped command, option or
// value meant, and one line for each thing a tool did to its input and for
// each file it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

#include "authoring/audio.h"
#include "authoring/image_io.h"
#include "authoring/picture_report.h"
#include "authoring/voice_file.h"
#include "cli/suggest.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(Suggestions, TheNearestKnownWordsOrNone) {
  // The guesses come back in the order of this list, not by nearness: 'pack' gives pack-picture
  // before pack-sample.
  const Lines commands = {"run", "record", "new", "make-demo", "check", "pack-picture", "unpack-picture",
                          "pack-sample", "unpack-sample", "help", "--help", "--version"};
  const Lines run_options = {"--help", "--dir", "--keys", "--trace", "--shot-at", "--shot-on-key", "--memory",
                             "--no-vga", "--no-sound-card", "--start-time", "--wav", "--force"};
  struct Row {
    const char* typed;
    // A pointer, so that the rows share the two lists above instead of copying one each.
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
  // Nearness has two sources: few edits, as in 'recrod', or one word beginning the other, as in
  // 'pack' and 'unpack-pictures'. A start that is too short, such as 'r' or '--s', gives no guess.
  for (const Row& r : rows) EXPECT_EQ(cli::nearest_words(r.typed, *r.known), r.meant) << r.typed;

  // One guess stands alone, three are joined by a comma and 'or', and four are dropped altogether.
  // The empty string means that there is nothing to add to the message.
  EXPECT_EQ(cli::did_you_mean("dmeo", {"demo"}), "did you mean 'demo'?");
  EXPECT_EQ(cli::did_you_mean("pa", {"pack-picture", "pack-sample", "path"}),
            "did you mean 'pack-picture', 'pack-sample' or 'path'?");
  EXPECT_EQ(cli::did_you_mean("pa", {"pa1", "pa2", "pa3", "pa4"}), "") << "more than three: no guess";
  EXPECT_EQ(cli::did_you_mean("zzz", {"demo"}), "");
}

// 'recrod' and 'dmeo' would cost two edits each if a swap counted as two replacements, and 'dmeo'
// is a short word. 'triangle' to 'triangular' takes three: put in u, turn e into a, put in r.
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

// The status stays -1 for a program that did not exit by itself, for instance one ended by a
// signal, so it matches no expected status.
struct Outcome {
  int status = -1;
  Lines out;
  Lines err;
};

// Line ends are dropped, and a last line without one still counts. Empty text gives no lines at
// all, which the tests for a silent stream rely on.
Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program run by the shell in `dir`; its two streams kept line by line.
Outcome run_in(const fs::path& dir, const std::string& command) {
  // popen hands back standard output alone, so standard error goes through a file in the same
  // folder and is read afterwards.
  const fs::path err = dir / "stderr.txt";
  // The folder is entered first, so the commands can use bare file names, and a relative path to
  // the program would be looked up there. The redirection belongs to the command after &&. The
  // folder's path stands in single quotes and may not contain one.
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " 2>'" + err.string() + "'";
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  // The pipe is read to its end before pclose, or a program with more to say could be stopped in
  // the middle of its output.
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int raw = pclose(p);
  // pclose returns a wait status, not the exit code, so the code has to be taken out of it.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = lines_of(out);
  std::ifstream in(err);
  r.err = lines_of({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  // Removed after each run, so that the folder is left with the command's own files.
  fs::remove(err);
  return r;
}

std::string tool() { return KELVRA_TOOL_PATH; }

TEST(Suggestions, BothProgramsAnswerAMistakeWithTheirGuess) {
  // The commands are strings because they are joined to the program's path when the test runs. The
  // last three rows exist where KELVRA_PATH is defined.
  struct Row {
    std::string command;
    // For '--sacle=2' the message names the option without its value, and for --dither it is the
    // value that gets the guess.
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
  // One folder serves all rows, since a command refused for its spelling leaves nothing there for
  // the next one to trip over.
  const test_support::ScratchDir dir("kelvra_messages");
  for (const Row& r : rows) {
    const Outcome o = run_in(dir.path(), r.command);
    // A mistake in the command line ends with status 2.
    EXPECT_EQ(o.status, 2) << r.command;
    // Asserted because the next line reads the first entry.
    ASSERT_FALSE(o.err.empty()) << r.command;
    EXPECT_EQ(o.err[0], r.first_line);
    // The complaint must stay off standard output, where a caller may be collecting results.
    EXPECT_TRUE(o.out.empty()) << r.command << " wrote on standard output";
  }
}

TEST(WhatWasDone, APictureOnItsWayToTheScreen) {
  // The lines come in the order of the work: the turn from the EXIF orientation, then the bars or
  // the cut, then the scaling.
  struct Row {
    const char* name;
    // The size is the one after turning. The row held upright gives 3024x4032 with orientation 6,
    // and its first line names the same size.
    int width, height, orientation;  // as it shows, and its EXIF orientation
    // Cropping cuts to 4:3 before scaling: 640x360 keeps 360 * 4 / 3 = 480 columns and loses 80 on
    // each side. 3024x4032 keeps 3024 * 3 / 4 = 2268 rows and loses 882 at each end.
    bool crop;
    // Bars follow from 320x200 being shown at 4:3. A 640x360 picture fills three quarters of the
    // height, 150 rows, and leaves 25 and 25. 640x363 takes 151 rows, and of the 49 left over the
    // odd one goes to the bottom.
    Lines said;
  } rows[] = {
      {"laid out for the screen", 320, 200, 1, false, {"320x200, taken as laid out for the screen: not scaled"}},
      {"4:3 already", 640, 480, 1, false, {"scaled from 640x480 to 320x200, which the display stretches back to 4:3"}},
      {"4:3 asked to crop: nothing to cut", 640, 480, 1, true,
       {"scaled from 640x480 to 320x200, which the display stretches back to 4:3"}},
      {"wide, barred", 640, 360, 1, false,
       {"black bars at the top and bottom, 25 and 25 of the screen's 200 rows, to keep its shape (--crop fills the "
        "screen)",
        "scaled from 640x360 to 320x150 between the bars"}},
      {"tall, barred", 300, 400, 1, false,
       {"black bars at the left and right, 70 and 70 of the screen's 320 columns, to keep its shape (--crop fills "
        "the screen)",
        "scaled from 300x400 to 180x200 between the bars"}},
      {"uneven bars", 640, 363, 1, false,
       {"black bars at the top and bottom, 24 and 25 of the screen's 200 rows, to keep its shape (--crop fills the "
        "screen)",
        "scaled from 640x363 to 320x151 between the bars"}},
      {"wide, cropped", 640, 360, 1, true,
       {"cropped to 4:3 at the left and right, 80 and 80 columns of its 640x360",
        "scaled from 480x360 to 320x200, which the display stretches back to 4:3"}},
      {"tall, cropped", 3024, 4032, 1, true,
       {"cropped to 4:3 at the top and bottom, 882 and 882 rows of its 3024x4032",
        "scaled from 3024x2268 to 320x200, which the display stretches back to 4:3"}},
      {"a camera held upright", 3024, 4032, 6, true,
       {"turned a quarter clockwise as its EXIF orientation says, to 3024x4032",
        "cropped to 4:3 at the top and bottom, 882 and 882 rows of its 3024x4032",
        "scaled from 3024x2268 to 320x200, which the display stretches back to 4:3"}},
      {"upside down", 640, 480, 3, false,
       {"turned half a turn as its EXIF orientation says",
        "scaled from 640x480 to 320x200, which the display stretches back to 4:3"}},
      {"mirrored and turned", 480, 640, 7, false,
       {"turned a quarter anticlockwise and mirrored left to right as its EXIF orientation says, to 480x640",
        "black bars at the left and right, 70 and 70 of the screen's 320 columns, to keep its shape (--crop fills "
        "the screen)",
        "scaled from 480x640 to 180x200 between the bars"}},
  };
  for (const Row& r : rows) EXPECT_EQ(authoring::describe_layout(r.width, r.height, r.orientation, r.crop), r.said) << r.name;
}

// A step is mentioned when it changes something: mixing for more than one channel, resampling for
// a different rate, cutting when fewer samples are kept than there were. Mono at the right rate
// says nothing.
TEST(WhatWasDone, ASoundOnItsWayToASampleFile) {
  struct Row {
    const char* name;
    authoring::SoundSource source;
    // The target rate. The low-pass is named when it is below the source's rate, 44100 to 8000,
    // and left out on the way up from 4000.
    uint32_t rate_hz;
    // Both counts are taken at the target rate: 80000 - 62993 = 17007 samples cut, and 17007 /
    // 8000 is the 2.13 s in the message.
    size_t samples, kept;
    Lines said;
  } rows[] = {
      {"mono at the rate already", {1, 8000}, 8000, 100, 100, {}},
      {"stereo 44.1 kHz", {2, 44100}, 8000, 16000, 16000,
       {"mixed to mono from 2 channels", "resampled from 44100 Hz to 8000 Hz, low-passed first so that nothing folds back"}},
      {"up in rate: nothing to fold back", {1, 4000}, 8000, 100, 100, {"resampled from 4000 Hz to 8000 Hz"}},
      {"too long, trimmed", {6, 8000}, 8000, 80000, 62993,
       {"mixed to mono from 6 channels",
        "cut to the 62993 samples a sample file holds (7.87 s): the last 17007 (2.13 s) left off"}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(authoring::describe_sound_steps(r.source, r.rate_hz, r.samples, r.kept), r.said) << r.name;
}

// A grey JPEG as a camera held sideways writes it: EXIF orientation 6.
std::vector<uint8_t> sideways_jpeg(int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. It must also live as long as the compressor does.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // Given a null buffer, libjpeg allocates one itself and enlarges it as needed; the caller has to
  // release it.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &bytes, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  // The colour space is set before jpeg_set_defaults, which derives its settings from it.
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // "Exif\0\0", a big-endian TIFF header, one entry: Orientation (a SHORT), 6.
  const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // Extra markers may be written after jpeg_start_compress and before the first row. APP0 + 1 is
  // APP1, the marker that carries EXIF data.
  jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  // Three equal bytes per pixel make a mid grey, and one row buffer serves for the whole height.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 128);
  // The library moves next_scanline on as it takes rows, so the loop ends without a counter of its
  // own.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // The rest of the data, and the final `bytes` and `size`, arrive here, so the copy below may not
  // come earlier.
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(bytes, bytes + size);
  jpeg_destroy_compress(&c);
  // Destroying the compressor does not release the memory buffer. It came from malloc, so free is
  // the match for it, once the copy has been made.
  std::free(bytes);
  return out;
}

// The commands as an author runs them: what was done to the input on
// standard output, one line each, then where the result went.
TEST(WhatWasDone, TheToolsSayItLineByLine) {
  const test_support::ScratchDir dir("kelvra_messages");
  // Stored as 64x48 and turned by orientation 6, it shows as 48x64: a tall picture, which gets
  // bars at the sides.
  const std::vector<uint8_t> jpeg = sideways_jpeg(64, 48);
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the tool reads it.
  std::ofstream(dir / "held.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  std::string err;
  ASSERT_TRUE(authoring::save_png(dir / "wide.png", {640, 360, std::vector<uint8_t>(640 * 360 * 3, 200)}, err)) << err;
  // Stereo at 44.1 kHz, 0.5 s: the two channels differ, so the mix is heard.
  std::vector<int16_t> stereo;
  // The left channel climbs in steps of 50 from 0 to 4950 and starts over; the right is silent.
  // 22050 frames are half a second, which makes 4000 samples at 8000 Hz.
  for (int i = 0; i < 22050; ++i) stereo.insert(stereo.end(), {static_cast<int16_t>(i % 100 * 50), 0});
  ASSERT_TRUE(authoring::write_wav16(dir / "stereo.wav", stereo, 2, 44100, err)) << err;

  struct Row {
    const char* args;
    Lines said;        // standard output, whole, but for the last line
    const char* made;  // which the last line names
  } rows[] = {
      {"pack-picture held.jpg held.pic --slot 0",
       {"held.jpg: turned a quarter clockwise as its EXIF orientation says, to 48x64",
        "held.jpg: black bars at the left and right, 70 and 70 of the screen's 320 columns, to keep its shape (--crop "
        "fills the screen)",
        "held.jpg: scaled from 48x64 to 180x200 between the bars"},
       "held.pic: "},
      {"pack-picture wide.png wide.pic --budget 9000 --crop",
       {"wide.png: cropped to 4:3 at the left and right, 80 and 80 columns of its 640x360",
        "wide.png: scaled from 480x360 to 320x200, which the display stretches back to 4:3"},
       "wide.pic: "},
      {"pack-picture wide.png barred.pic --budget 9000",
       {"wide.png: black bars at the top and bottom, 25 and 25 of the screen's 200 rows, to keep its shape (--crop "
        "fills the screen)",
        "wide.png: scaled from 640x360 to 320x150 between the bars"},
       "barred.pic: "},
      {"pack-sample stereo.wav stereo.voc",
       {"stereo.wav: mixed to mono from 2 channels",
        "stereo.wav: resampled from 44100 Hz to 8000 Hz, low-passed first so that nothing folds back"},
       "stereo.voc: 4000 samples at 8000 Hz"},
  };
  // Every row writes an output name of its own, so wide.png can be packed twice without one result
  // replacing the other.
  for (const Row& r : rows) {
    const Outcome o = run_in(dir.path(), tool() + " " + r.args);
    ASSERT_EQ(o.status, 0) << r.args << ": " << (o.err.empty() ? "" : o.err[0]);
    // The message is put together on failure alone, when there is a first line to quote.
    EXPECT_TRUE(o.err.empty()) << r.args << ": " << o.err[0];
    // One line more than the steps: the last names the file made. The exact count also catches a
    // line said twice.
    ASSERT_EQ(o.out.size(), r.said.size() + 1) << r.args;
    EXPECT_EQ(Lines(o.out.begin(), o.out.end() - 1), r.said) << r.args;
    // rfind from position 0 can match at the start alone, so this asks whether the line begins
    // with the file's name and leaves the figures after it open.
    EXPECT_EQ(o.out.back().rfind(r.made, 0), 0u) << o.out.back();
  }
}

// With --report the size and the PSNR are said once, on the file's line.
TEST(WhatWasDone, TheReportAddsToTheFilesLine) {
  const test_support::ScratchDir dir("kelvra_messages");
  std::string err;
  // At 320x200 the picture is taken as it is, so a single line covers the input and the report's
  // lines follow at fixed places.
  ASSERT_TRUE(authoring::save_png(dir / "grey.png", {320, 200, std::vector<uint8_t>(320 * 200 * 3, 90)}, err)) << err;
  const Outcome o = run_in(dir.path(), tool() + " pack-picture grey.png grey.pic --slot 0 --report");
  ASSERT_EQ(o.status, 0);
  // One line for the input, one for the file with its size and PSNR, and one each for SSIM,
  // colours and time. The total shows that the size is not said again.
  ASSERT_EQ(o.out.size(), 5u);
  EXPECT_EQ(o.out[0], "grey.png: 320x200, taken as laid out for the screen: not scaled");
  EXPECT_EQ(o.out[1].rfind("grey.pic: ", 0), 0u) << o.out[1];
  EXPECT_NE(o.out[1].find(" of 16000 bytes, PSNR "), std::string::npos) << o.out[1];
  EXPECT_EQ(o.out[2].rfind("SSIM ", 0), 0u) << o.out[2];
  EXPECT_EQ(o.out[3].rfind("colours ", 0), 0u) << o.out[3];
  EXPECT_EQ(o.out[4].rfind("time ", 0), 0u) << o.out[4];
}

// Every command that writes a file names it: on standard output, or for run
// (whose standard output is the show's) on standard error.
TEST(WhatWasDone, EveryFileWrittenIsNamed) {
  const test_support::ScratchDir dir("kelvra_messages");
  // A show folder begun by `new`, with black pictures and short silences.
  const Outcome started = run_in(dir.path(), tool() + " new show");
  ASSERT_EQ(started.status, 0);
  // The size in the message is compared with the file on the disk, not with a fixed number, so the
  // document's text may change.
  EXPECT_EQ(started.out[0], "show/kelvra.doc: " + std::to_string(fs::file_size(dir / "show/kelvra.doc")) + " bytes");
  std::vector<uint8_t> black(768, 0);
  for (int i = 0; i < 500; ++i) black.insert(black.end(), {129, 0});
  // 800 samples at 8000 per second last 0.1 s. 128 is the middle of the unsigned 8-bit range and
  // so is silent.
  const std::vector<uint8_t> silence = authoring::make_sample_file(std::vector<uint8_t>(800, 128), 8000);
  for (const char* name : {"kelvra.000", "kelvra.001", "kelvra.002", "kelvra.003", "kelvra.004", "kelvra.005",
                           "kelvra.006", "kelvra.007", "kelvra.008", "kelvra.009", "kelvra.00a"}) {
    // Compared as strings, names below kelvra.008 are the eight pictures; 008, 009 and 00a are the
    // sounds, as 'a' sorts after the digits. The std::string is needed, since two plain char
    // pointers would be compared by address.
    const std::vector<uint8_t>& bytes = std::string(name) < "kelvra.008" ? black : silence;
    std::ofstream(dir / "show" / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  struct Row {
    const char* args;
    bool on_error;  // the lines are on standard error
    // These need not be all the lines, and their order is not checked; each has to be found
    // somewhere in the stream.
    Lines named;    // the starts of lines among them
  } rows[] = {
      {"check show --sheet sheet.png", false, {"sheet.png: the contact sheet, "}},
      {"unpack-picture show/kelvra.003 p.png", false, {"p.png: 320x200, as the show shows it when its fade-in ends"}},
      {"unpack-picture show/kelvra.003 p43.png --aspect", false,
       {"p43.png: 320x240, as the 4:3 display shows it when its fade-in ends"}},
      {"run --dir show --keys '5 +2s esc' --trace t.jsonl --wav w.wav --shot-at 1s:a.png --shot-on-key 1:b.png", true,
       {"kelvra-tool run: b.png: the screen at key read 1", "kelvra-tool run: a.png: the screen at 1.000 s",
        "kelvra-tool run: w.wav: the sound", "kelvra-tool run: t.jsonl: the trace"}},
      {"record --dir show --keys '5 +1s esc' --fps 5 --native frames", false, {"frames: "}},
  };
  // The rows share one folder, and all of them read the show filled in above.
  for (const Row& r : rows) {
    const Outcome o = run_in(dir.path(), tool() + " " + r.args);
    // A failed status does not end the loop, so the lines that are missing get reported along with
    // it.
    EXPECT_EQ(o.status, 0) << r.args;
    // A reference to one of the two streams of `o`, which lives until the end of the row.
    const Lines& lines = r.on_error ? o.err : o.out;
    for (const std::string& start : r.named)
      EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }),
                lines.end())
          << r.args << ": no line starts '" << start << "'";
  }
}

}  // namespace
