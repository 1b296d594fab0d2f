// `kelvra-tool run` seen from outside: console text, exit status, trace and
// screenshots of whole shows on a folder made here.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/voice/voice_driver_image.h"
#include "show_fixture.h"

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The picture is a 768-byte palette of 6-bit values followed by run-length codes. A code byte b
// above 128 repeats the next byte 257 - b times: 129 gives 128 pixels and 225 gives 32, so each
// colour fills 160 pixels. Every row is colour 1 on the left half and colour 2 on the right, 320 x
// 200 in all.
std::vector<uint8_t> two_colour_picture() {
  std::vector<uint8_t> p(768, 0);
  p[3] = p[4] = p[5] = 63;  // colour 1: white
  p[6] = 10, p[7] = 20, p[8] = 30;  // colour 2
  for (int row = 0; row < 200; ++row)
    for (uint8_t colour : {1, 2}) {
      // 160 pixels: a run of 128, then one of 32.
      for (uint8_t b : {uint8_t{129}, colour, uint8_t{225}, colour}) p.push_back(b);
    }
  return p;
}

std::vector<uint8_t> sample_file(size_t n, uint8_t value) {
  return show_test::sample_file(std::vector<uint8_t>(n, value));
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_run");
    dir_ = scratch_->path();
    write("kelvra.doc", {'d', 'o', 'c'});
    for (int i = 0; i < 8; ++i) write("kelvra.00" + std::to_string(i), two_colour_picture());
    // The level 0x40 is the 64 that the DAC test looks for as the first byte played. The three
    // files differ in level, so a byte in the trace tells which one it came from.
    write("kelvra.008", sample_file(300, 0x40));
    write("kelvra.009", sample_file(200, 0x80));
    write("kelvra.00a", sample_file(100, 0xC0));
  }
  void TearDown() override { scratch_.reset(); }

  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before run() starts the tool.
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  struct Result {
    int status = -1;
    std::string out;
  };
  // The command line goes through the shell, so callers quote the paths in args themselves.
  // Standard error goes to a file in the scratch folder, replaced by each run, which keeps it out
  // of the console text that the tests compare exactly.
  Result run(const std::string& args) {
    const std::string cmd = std::string(KELVRA_TOOL_PATH) + " run --dir '" + dir_.string() + "' " + args + " 2>" +
                            (dir_ / "stderr.txt").string();
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The pipe has been read to its end by now, so the tool cannot be stuck on a full pipe while
    // pclose waits for it.
    const int raw = pclose(p);
    // A tool ended by a signal has no exit status; -1 keeps it apart from every real one.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
  }

  // Matches raw text, not parsed JSON, so a needle has to carry enough punctuation: "port":64
  // without its comma would also find port 640. A trace that does not exist gives an empty list.
  std::vector<std::string> trace_lines(const std::string& needle) {
    std::ifstream in(dir_ / "trace.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(needle) != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Owns the folder. dir_ is only a copy of its path and names nothing once TearDown has run.
  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

using show_test::kLoading;
using show_test::kMenu;
using show_test::markers;

// Reads an 8-bit RGB PNG.
bool read_png(const fs::path& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read and before the size is taken, because PNG_IMAGE_SIZE depends on
  // it: 320 x 200 in RGB is 192000 bytes.
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST_F(RunCommand, SilentShowFromMenuToShutdown) {
  // Key 1 answers the menu with "None", key 2 is the space and key 3 the escape. Each shot is tied
  // to a key read, not to a time, so it stays on the right screen if the pacing changes.
  const Result r = run("--keys '5 +8s space +8s esc' --trace '" + (dir_ / "trace.jsonl").string() + "' --shot-on-key 1:'" +
                       (dir_ / "menu.png").string() + "' --shot-on-key 2:'" + (dir_ / "picture.png").string() + "'");
  EXPECT_EQ(r.status, 0);
  // All eleven markers are printed even on the silent show, where the three sample files stay
  // unopened.
  EXPECT_EQ(r.out, kMenu + kLoading + markers(11));

  // The sample files are never opened on the silent show.
  EXPECT_EQ(trace_lines("\"fn\":\"open\"").size(), 9u);
  EXPECT_TRUE(trace_lines("kelvra.008").empty());
  // Mode 13h, then back to text; no timer vector is touched.
  EXPECT_EQ(trace_lines("\"ev\":\"int10\",\"ax\":19").size(), 1u);
  EXPECT_EQ(trace_lines("\"ev\":\"int10\",\"ax\":3").size(), 1u);
  EXPECT_TRUE(trace_lines("setvect").empty());
  EXPECT_TRUE(trace_lines("\"port\":64,").empty());
  EXPECT_EQ(trace_lines("\"fn\":\"free\"").size(), 11u);
  EXPECT_EQ(trace_lines("\"fn\":\"exit\",\"status\":0").size(), 1u);

  // The second key read returns with the first picture faded in: white
  // stands as (63, 63, 62), the other colour at its target.
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png(dir_ / "picture.png", w, h, rgb));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 251);  // 62 x 255 / 63, rounded
  // Row 100, column 300, well inside the right half and so colour 2.
  const size_t right = (100 * 320 + 300) * 3;
  EXPECT_EQ(rgb[right], 40);  // 10 x 255 / 63
  EXPECT_EQ(rgb[right + 1], 81);
  EXPECT_EQ(rgb[right + 2], 121);

  ASSERT_TRUE(read_png(dir_ / "menu.png", w, h, rgb));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 400);
}

TEST_F(RunCommand, FadesArePacedByTheRetrace) {
  const Result r = run("--keys '5 +20s esc' --trace '" + (dir_ / "trace.jsonl").string() + "'");
  ASSERT_EQ(r.status, 0);
  // Every burst of DAC writes starts at its own write index right after a
  // retrace: the text fade-out sets it once a step (64), the blanking once,
  // the fade-in once a chunk (384), the picture fade-out once a chunk (256).
  std::ifstream in(dir_ / "trace.jsonl");
  // The values double as indexes into index_writes.
  enum { Text, Picture, AfterEsc } phase = Text;
  int index_writes[3] = {0, 0, 0};
  int64_t mode_set_t = 0, key_t = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"int10\",\"ax\":19") != std::string::npos) {
      phase = Picture;
      // A trace line begins with {"t": which is five characters, so the number starts at offset 5;
      // stoll stops at the comma after it. Times are in nanoseconds.
      mode_set_t = std::stoll(line.substr(5));
    }
    if (line.find("\"code\":27") != std::string::npos) phase = AfterEsc;
    // Despite its name, key_t is the time of the first retrace after all 385 index writes of the
    // picture phase (one blanking, 384 fade-in), which marks the end of the fade-in. The test on
    // !key_t keeps later retraces from moving it.
    if (phase == Picture && line.find("\"retrace\"") != std::string::npos && index_writes[Picture] == 385 && !key_t)
      key_t = std::stoll(line.substr(5));
    // Port 968 is 0x3C8, the DAC's write index. Counting comes after the phase checks, so a write
    // belongs to the phase that the lines before it set.
    if (line.find("\"port\":968,") != std::string::npos) ++index_writes[phase];
  }
  EXPECT_EQ(index_writes[Text], 64);
  EXPECT_EQ(index_writes[Picture], 1 + 384);
  EXPECT_EQ(index_writes[AfterEsc], 256);
  // 129 frames of the text fade before the mode set; the fade-in's 384 after it.
  EXPECT_NEAR(mode_set_t / 1e9, 129 / 70.086, 0.02);
  EXPECT_NEAR((key_t - mode_set_t) / 1e9, 384 / 70.086, 0.03);
}

TEST_F(RunCommand, DacPathPlaysEveryTickAndCorrectsTheClock) {
  const Result r = run("--keys '3 +10s esc' --start-time 2026-03-01T23:59:50 --trace '" + (dir_ / "trace.jsonl").string() + "'");
  ASSERT_EQ(r.status, 0);
  // Port 888 is 0x378, the converter that menu entry 3 names.
  const auto dac = trace_lines("\"port\":888,");
  // At 8007.93 ticks a second from the switch to mode 13h to the shutdown.
  EXPECT_GT(dac.size(), 8007u * 10);
  EXPECT_NE(dac.front().find("\"value\":64"), std::string::npos) << "the first byte is sample 0's";
  // 15.5 seconds after 23:59:50 is about 00:00:05 on the next day. The needle leaves the last
  // digit open, so anything from 00:00:00 to 00:00:09 passes, but a wrong date does not.
  const auto set = trace_lines("\"fn\":\"settime\"");
  ASSERT_EQ(set.size(), 1u);
  // Started 23:59:50; the show ran about 1.8 + 13.7 seconds: the clock is
  // put forward across midnight.
  EXPECT_NE(set[0].find("2026-03-02T00:00:0"), std::string::npos) << set[0];
}

// Mended: a 32-bit count of seconds since 1970 set 1904-04-26 (refused)
// and 05:32 after a show started in 2040.
TEST_F(RunCommand, TheClockIsPutRightPast2038) {
  const Result r = run("--keys '3 +0.5s space +8s esc' --start-time 2040-06-01T12:00:00 --trace '" +
                       (dir_ / "trace.jsonl").string() + "'");
  ASSERT_EQ(r.status, 0);
  // Looking for "ok":true as well as the date makes a correct date that was refused fail too.
  const auto date = trace_lines("\"fn\":\"setdate\"");
  ASSERT_EQ(date.size(), 1u);
  EXPECT_NE(date[0].find("\"value\":\"2040-06-01\",\"ok\":true"), std::string::npos) << date[0];
  const auto time = trace_lines("\"fn\":\"settime\"");
  ASSERT_EQ(time.size(), 1u);
  EXPECT_NE(time[0].find("\"value\":\"2040-06-01T12:00:1"), std::string::npos) << time[0];
}

// A trace that cannot be written is the run's failure, in one line, as a
// sound file's is.
TEST_F(RunCommand, TraceWriteErrorsAreReported) {
  const Result r = run("--keys '5 +8s esc' --trace /dev/full --force");
  EXPECT_EQ(r.status, 1);
  std::ifstream err(dir_ / "stderr.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot write /dev/full: No space left on device"), std::string::npos)
      << lines[0];
}

TEST_F(RunCommand, BreakDuringTheShowGivesTheTimerBack) {
  for (const char* key : {"ctrl-c", "ctrl-break"}) {
    const Result r = run(std::string("--keys '4 +6s ") + key + "' --force --trace '" + (dir_ / "trace.jsonl").string() + "'");
    EXPECT_EQ(r.status, 0) << key;
    // Interrupt 8 is set twice: once to the show's handler and once back. Both rounds use one
    // trace path, so the count also needs the second run to replace the first one's trace.
    const auto vectors = trace_lines("\"setvect\",\"int\":8");
    ASSERT_EQ(vectors.size(), 2u) << key;
    EXPECT_NE(vectors[1].find("\"seg\":61440,\"off\":65189"), std::string::npos) << "the BIOS's own handler is back";
    // Port 64 takes the timer's divisor as two bytes, and two of 255 make 65535, about 18.2 ticks
    // a second. The playing rate of 8007.93 comes from a divisor of 149, whose bytes are 149 and
    // 0, so it adds nothing to this count.
    const auto rate = trace_lines("\"port\":64,\"value\":255");
    EXPECT_EQ(rate.size(), 2u) << "the rate is lowered before the vector is given back";
    EXPECT_EQ(trace_lines("\"fn\":\"settime\"").size(), 1u);
    EXPECT_EQ(trace_lines("\"int10\",\"ax\":3").size(), 1u);
  }
}

TEST_F(RunCommand, RunsAreTheSameToTheNanosecond) {
  // Runs the script once and returns the trace and the screenshot's bytes joined, so one
  // comparison covers both.
  auto trace_of = [&](const std::string& name) {
    const fs::path t = dir_ / name;
    const Result r = run("--keys '3 +9s a b +4s esc' --trace '" + t.string() + "' --shot-at 6.25s:'" +
                         (dir_ / (name + ".png")).string() + "'");
    EXPECT_EQ(r.status, 0);
    std::ifstream in(t, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::ifstream png(dir_ / (name + ".png"), std::ios::binary);
    all << png.rdbuf();
    return all.str();
  };
  const std::string first = trace_of("one.jsonl");
  // Without this, two runs that wrote nothing would count as equal.
  EXPECT_GT(first.size(), 1000000u);
  // A plain truth test, since EXPECT_EQ would print megabytes of trace on a mismatch.
  EXPECT_TRUE(first == trace_of("two.jsonl")) << "two runs of the same script differ";
}

TEST_F(RunCommand, EarlyEndsAndTheScriptRunningOut) {
  {
    const Result r = run("--keys '5 +1s' --no-vga");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kMenu + kLoading + markers(11) + "No VGA card found.\n");
  }
  {
    const Result r = run("--keys '1' --no-sound-card");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kMenu + "No CT-VOICE.DRV found!\n");
  }
  {
    // No marker is expected: memory runs out before the first one is printed.
    const Result r = run("--keys '5' --memory 100");
    EXPECT_EQ(r.out, kMenu + kLoading + "Out of memory.\n");
  }
  {
    const Result r = run("--keys '5 +2s'");
    EXPECT_EQ(r.status, 3) << "the show waited for a key that the script never typed";
  }
  {
    // The script's name for this key is esc; an unknown name is a usage error with a status of its
    // own.
    const Result r = run("--keys 'escape'");
    EXPECT_EQ(r.status, 2);
  }
  {
    // This --dir comes after the one that run() puts in, so the case relies on the last one
    // counting.
    const Result r = run("--dir '" + (dir_ / "no-such-folder").string() + "'");
    EXPECT_EQ(r.status, 1) << "a folder that is not there is the tool's error, not the show's";
    EXPECT_EQ(r.out, "");
  }
  // Last, because every show started after this ends at the missing file, before the menu is
  // printed.
  fs::remove(dir_ / "kelvra.doc");
  {
    const Result r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "I just wonder where the DOC file is...\n");
  }
}

// SIGINT, SIGTERM or SIGHUP while a long run goes on: the run ends where
// the show is, through its orderly shutdown; the trace and the sound hold it
// to there, whole, and a line gives the time reached; the status is 128 +
// the signal. Before, the tool was killed and left a WAV whose header said
// 0 bytes. The signal comes once the show's loading markers are out, with
// a week of the script still to go.
TEST_F(RunCommand, ASignalEndsTheRunWhereTheShowIsWithItsFilesWhole) {
  write("CT-VOICE.DRV", pc::voice::make_voice_driver_image());
  struct Row {
    int signal;
    const char* name;
    const char* device;  // the menu's key
    bool trace, wav;
  };
  const Row rows[] = {
      {SIGINT, "SIGINT", "1", true, false},
      {SIGTERM, "SIGTERM", "2", false, true},
      {SIGHUP, "SIGHUP", "1", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(dir_ / "trace.jsonl");
    fs::remove(dir_ / "sound.wav");
    std::vector<std::string> args = {KELVRA_TOOL_PATH, "run", "--dir", dir_.string(), "--keys",
                                     std::string(r.device) + " +604800s esc"};
    if (r.trace) args.insert(args.end(), {"--trace", (dir_ / "trace.jsonl").string()});
    if (r.wav) args.insert(args.end(), {"--wav", (dir_ / "sound.wav").string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The show's text up to its eleventh loading marker: the show is on.
    std::string shown;
    char buf[4096];
    bool signalled = false;
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
      shown.append(buf, static_cast<size_t>(n));
      if (!signalled && shown.find(markers(11)) != std::string::npos) {
        ::kill(pid, r.signal);
        signalled = true;
      }
    }
    std::string said;
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(signalled) << shown;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + r.signal) << status << ": " << said;
    const std::string line = std::string(r.name) + ": the run was ended at ";
    const auto at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    double cut_s = 0;
    ASSERT_EQ(std::sscanf(said.c_str() + at + line.size(), "%lf s of the show; its files hold it to there", &cut_s), 1);
    EXPECT_LT(cut_s, 604800.0) << said;
    if (r.wav) {
      std::ifstream in(dir_ / "sound.wav", std::ios::binary);
      const std::string b(std::istreambuf_iterator<char>(in), {});
      ASSERT_GE(b.size(), 44u);
      const auto u32 = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8 |
                                     static_cast<uint8_t>(b[i + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[i + 3])) << 24);
      };
      EXPECT_EQ(u32(4), b.size() - 8) << "the RIFF size";
      EXPECT_EQ(u32(40), b.size() - 44) << "the data size";
      // From power-on to the end of the show's shutdown, after the cut.
      EXPECT_GE(static_cast<double>(b.size() - 44) / 2, cut_s * 48'000 - 48);
    }
    if (r.trace) {
      const auto exits = trace_lines("\"fn\":\"exit\"");
      EXPECT_EQ(exits.size(), 1u) << "the trace holds the show to its end";
    }
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
  }
}

// The latest time a key script, --shot-at, --from and --to may name is a
// week, and a run gets there exactly: the silent show waits a week for its
// key, the screenshot at that moment is taken, and the show ends in order.
// Under UBSan (the sanitizers' build) nothing on the way overflows; a
// nanosecond more is refused before the run. `+1600000000s` was taken, and
// overflowed the sound's arithmetic.
TEST_F(RunCommand, AWeekIsTheLatestTimeAndIsReachedExactly) {
  const Result r = run("--keys '5 +604800s esc' --shot-at 604800s:" + (dir_ / "end.png").string());
  EXPECT_EQ(r.status, 0);
  // The first picture, still waiting for its key a week on.
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png(dir_ / "end.png", w, h, rgb));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(rgb[0], 255) << "the picture's white half";
  struct Row {
    std::string args;
    const char* says;
  };
  const Row refused[] = {
      {"--keys '5 +604800s +1ns esc'", "the script runs past 7 days at '+1ns'"},
      {"--keys '+1600000000s 5'", "at most 7 days"},
      {"--shot-at 604800.000000001s:x.png", "--shot-at: not a time: '604800.000000001s'"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.args);
    EXPECT_EQ(run(row.args).status, 2);
    std::ifstream err(dir_ / "stderr.txt");
    const std::string said(std::istreambuf_iterator<char>(err), {});
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
  }
}

}  // namespace
