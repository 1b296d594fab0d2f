// `kelvra-tool run` seen from outside: console text, exit status, trace and
// screenshots of whole shows on a folder made here.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "show_fixture.h"

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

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
    write("kelvra.008", sample_file(300, 0x40));
    write("kelvra.009", sample_file(200, 0x80));
    write("kelvra.00a", sample_file(100, 0xC0));
  }
  void TearDown() override { scratch_.reset(); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  struct Result {
    int status = -1;
    std::string out;
  };
  Result run(const std::string& args) {
    const std::string cmd = std::string(KELVRA_TOOL_PATH) + " run --dir '" + dir_.string() + "' " + args + " 2>" +
                            (dir_ / "stderr.txt").string();
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
  }

  std::vector<std::string> trace_lines(const std::string& needle) {
    std::ifstream in(dir_ / "trace.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(needle) != std::string::npos) lines.push_back(line);
    return lines;
  }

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
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST_F(RunCommand, SilentShowFromMenuToShutdown) {
  const Result r = run("--keys '5 +8s space +8s esc' --trace '" + (dir_ / "trace.jsonl").string() + "' --shot-on-key 1:'" +
                       (dir_ / "menu.png").string() + "' --shot-on-key 2:'" + (dir_ / "picture.png").string() + "'");
  EXPECT_EQ(r.status, 0);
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
  enum { Text, Picture, AfterEsc } phase = Text;
  int index_writes[3] = {0, 0, 0};
  int64_t mode_set_t = 0, key_t = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"int10\",\"ax\":19") != std::string::npos) {
      phase = Picture;
      mode_set_t = std::stoll(line.substr(5));
    }
    if (line.find("\"code\":27") != std::string::npos) phase = AfterEsc;
    if (phase == Picture && line.find("\"retrace\"") != std::string::npos && index_writes[Picture] == 385 && !key_t)
      key_t = std::stoll(line.substr(5));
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
  const auto dac = trace_lines("\"port\":888,");
  // At 8007.93 ticks a second from the switch to mode 13h to the shutdown.
  EXPECT_GT(dac.size(), 8007u * 10);
  EXPECT_NE(dac.front().find("\"value\":64"), std::string::npos) << "the first byte is sample 0's";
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
    const auto vectors = trace_lines("\"setvect\",\"int\":8");
    ASSERT_EQ(vectors.size(), 2u) << key;
    EXPECT_NE(vectors[1].find("\"seg\":61440,\"off\":65189"), std::string::npos) << "the BIOS's own handler is back";
    const auto rate = trace_lines("\"port\":64,\"value\":255");
    EXPECT_EQ(rate.size(), 2u) << "the rate is lowered before the vector is given back";
    EXPECT_EQ(trace_lines("\"fn\":\"settime\"").size(), 1u);
    EXPECT_EQ(trace_lines("\"int10\",\"ax\":3").size(), 1u);
  }
}

TEST_F(RunCommand, RunsAreTheSameToTheNanosecond) {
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
  EXPECT_GT(first.size(), 1000000u);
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
    const Result r = run("--keys '5' --memory 100");
    EXPECT_EQ(r.out, kMenu + kLoading + "Out of memory.\n");
  }
  {
    const Result r = run("--keys '5 +2s'");
    EXPECT_EQ(r.status, 3) << "the show waited for a key that the script never typed";
  }
  {
    const Result r = run("--keys 'escape'");
    EXPECT_EQ(r.status, 2);
  }
  {
    const Result r = run("--dir '" + (dir_ / "no-such-folder").string() + "'");
    EXPECT_EQ(r.status, 1) << "a folder that is not there is the tool's error, not the show's";
    EXPECT_EQ(r.out, "");
  }
  fs::remove(dir_ / "kelvra.doc");
  {
    const Result r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "I just wonder where the DOC file is...\n");
  }
}

}  // namespace
