// `kelvra-tool record` seen from outside, on the demo show's photographs:
// the same run gives the same frames; there is one frame per retrace at the
// VGA's rate; a picture after its fade-in is exactly its file; the sound is
// run --wav's sample for sample; a run the script cannot end is cut with a
// line; without ffmpeg the error names the package, and a failing ffmpeg
// leaves no file. Needs Debian's ffmpeg (skipped without it, as the
// project's setup installs it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/demo_show.h"
#include "pc/timeline.h"
#include "recording/ffmpeg.h"
#include "recording/folder_output.h"
#include "recording/h264_output.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

Result shell(const std::string& command, const fs::path& scratch) {
  const fs::path err_file = scratch / "stderr.txt";
  Result r;
  FILE* p = popen((command + " 2>'" + err_file.string() + "'").c_str(), "r");
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err_file);
  std::stringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

// One decoded frame of a framemd5 listing: its time stamp and its hash.
struct FrameSum {
  int64_t pts;
  std::string md5;
};

std::vector<FrameSum> frame_sums(const std::string& framemd5) {
  std::vector<FrameSum> sums;
  std::istringstream in(framemd5);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell.substr(cell.find_first_not_of(' ')));
    if (fields.size() == 6) sums.push_back({std::stoll(fields[2]), fields[5]});
  }
  return sums;
}

class RecordCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    show_ = new fs::path(fs::temp_directory_path() / ("kelvra_record_show_" + std::to_string(::getpid())));
    fs::create_directories(*show_);
    for (const auto& f : authoring::make_demo_show())
      std::ofstream(*show_ / f.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*show_);
    delete show_;
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvra_record_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool have_ffmpeg() const { return !recording::find_ffmpeg().empty(); }
  Result tool(const std::string& args) {
    return shell(std::string(KELVRA_TOOL_PATH) + " " + args, dir_);
  }
  Result record(const std::string& args, const std::string& out) {
    return tool("record --dir '" + show_->string() + "' " + args + " '" + (dir_ / out).string() + "'");
  }
  // ffmpeg's framemd5 of the video of `file` (in `dir_`), as RGB.
  std::vector<FrameSum> video_sums(const fs::path& file) {
    return frame_sums(shell("ffmpeg -v error -i '" + file.string() + "' -map 0:v -pix_fmt rgb24 -f framemd5 -", dir_).out);
  }
  std::string raw_sound(const fs::path& file) {
    return shell("ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -", dir_).out;
  }

  static fs::path* show_;
  fs::path dir_;
};

fs::path* RecordCommand::show_ = nullptr;

// The D/A converter at 278h, the first picture, a key, the second, ESC.
const char kScript[] = "--keys '2 +8s space +9s esc'";

TEST_F(RecordCommand, TheSameRunGivesTheSameFramesOnePerRetraceAtTheVgasRate) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  const Result first = record(std::string(kScript) + " --scale 1", "first.mkv");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "") << "quiet when standard error is not a terminal";
  ASSERT_EQ(record(std::string(kScript) + " --scale 1", "second.mkv").status, 0);
  const std::vector<FrameSum> a = video_sums(dir_ / "first.mkv"), b = video_sums(dir_ / "second.mkv");
  ASSERT_GT(a.size(), 1000u);
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0, distinct = 1;
  for (size_t i = 0; i < a.size(); ++i) {
    differ += a[i].md5 != b[i].md5;
    if (i) distinct += a[i].md5 != a[i - 1].md5;
  }
  EXPECT_EQ(differ, 0u) << "frames differ between two recordings of one run";
  EXPECT_GT(distinct, a.size() / 2) << "the fades change nearly every frame";

  // As many frames as the run has retraces, each at its own time.
  const Result traced = tool("run --dir '" + show_->string() + "' " + kScript + " --trace '" +
                             (dir_ / "trace.jsonl").string() + "'");
  ASSERT_EQ(traced.status, 0) << traced.err;
  std::ifstream trace(dir_ / "trace.jsonl");
  size_t retraces = 0;
  pc::Nanos end = 0;
  for (std::string line; std::getline(trace, line);) {
    retraces += line.find("\"ev\":\"retrace\"") != std::string::npos;
    end = std::stoll(line.substr(5, line.find(',') - 5));
  }
  EXPECT_EQ(a.size(), retraces);
  // Each frame's time as stored (Matroska keeps milliseconds): frame j at
  // j x 800 x 449 / 25.175 MHz.
  const Result stamps = shell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" +
                                  (dir_ / "first.mkv").string() + "' | sort -n",
                              dir_);
  std::istringstream pts(stamps.out);
  size_t j = 0;
  for (int64_t ms; pts >> ms; ++j) {
    const double want_ms = static_cast<double>(j) * 1796.0 * 1000.0 / 125875.0;
    ASSERT_LE(std::abs(static_cast<double>(ms) - want_ms), 1.0) << "frame " << j;
  }
  EXPECT_EQ(j, retraces);

  // ffprobe: 70.086 frames a second, and the run's length.
  const Result probe = shell("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate:format=duration "
                             "-of default=noprint_wrappers=1 '" + (dir_ / "first.mkv").string() + "'",
                             dir_);
  int num = 0, den = 1;
  double duration = 0;
  ASSERT_EQ(std::sscanf(probe.out.c_str(), "r_frame_rate=%d/%d\nduration=%lf", &num, &den, &duration), 3)
      << probe.out;
  EXPECT_NEAR(static_cast<double>(num) / den, 70.086, 0.001) << probe.out;
  EXPECT_NEAR(duration, static_cast<double>(end) / 1e9, 1.0 / 70) << probe.out;
}

// The runs, dealt to three encoders and joined again, with pictures repeated
// without encoding: the file decodes to every frame as it went in, stamped
// at exactly j / rate, where held pictures cross the runs' starts, begin at
// one, and end just before one.
TEST_F(RecordCommand, TheEncodersRunsAndRepeatsDecodeToEveryFrameInItsPlace) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  constexpr int kWidth = 64, kHeight = 48;
  constexpr int kFrames = 700;
  static_assert(recording::kRunFrames == 128, "the held stretches below are placed around the runs' starts");
  std::vector<int> shown;  // the picture each frame shows
  for (int j = 0; j < kFrames; ++j) {
    if (j >= 100 && j < 300) shown.push_back(1000 + j / 50);  // held 50 frames at a time, across 128 and 256
    else if (j >= 384 && j < 400) shown.push_back(2000);      // held from a run's start
    else if (j >= 500 && j < 512) shown.push_back(3000);      // held to a run's end
    else shown.push_back(j);
  }
  auto picture = [&](int id) {
    std::mt19937 noise(static_cast<uint32_t>(id));
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto& b : rgb) b = static_cast<uint8_t>(noise() % 7 == 0 ? noise() : id);
    return rgb;
  };

  recording::EncodeSettings settings;
  settings.size = {kWidth, kHeight};
  settings.out_path = (dir_ / "runs.mkv").string();
  recording::H264Output out;
  std::string error;
  ASSERT_TRUE(out.start(recording::find_ffmpeg(), settings, recording::Framing::Aspect4x3, 3, error)) << error;
  std::string want;
  for (int j = 0; j < kFrames; ++j) {
    const std::vector<uint8_t> rgb = picture(shown[static_cast<size_t>(j)]);
    want.append(rgb.begin(), rgb.end());
    ASSERT_TRUE(out.frame(rgb.data())) << out.error();
  }
  std::vector<int16_t> sound(48'000);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(i * 37);
  ASSERT_TRUE(out.sound(sound.data(), sound.size()));
  ASSERT_TRUE(out.finish()) << out.error();

  const std::string got = shell("ffmpeg -v error -xerror -i '" + settings.out_path +
                                    "' -map 0:v -f rawvideo -pix_fmt rgb24 -",
                                dir_)
                              .out;
  const size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(got.size(), want.size()) << "frames decoded: " << got.size() / frame_bytes;
  for (size_t j = 0; j < kFrames; ++j)
    ASSERT_EQ(got.compare(j * frame_bytes, frame_bytes, want, j * frame_bytes, frame_bytes), 0) << "frame " << j;
  const Result stamps = shell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" +
                                  settings.out_path + "' | sort -n",
                              dir_);
  std::istringstream pts(stamps.out);
  int64_t j = 0;
  for (int64_t ms; pts >> ms; ++j) ASSERT_EQ(ms, (j * 1'796'000 * 2 + 125'875) / (2 * 125'875)) << "frame " << j;
  EXPECT_EQ(j, kFrames);
  const std::string heard = raw_sound(dir_ / "runs.mkv");
  EXPECT_EQ(heard, std::string(reinterpret_cast<const char*>(sound.data()), sound.size() * 2));
}

TEST_F(RecordCommand, TheSoundIsRunWavsSampleForSample) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  ASSERT_EQ(record(std::string(kScript) + " --scale 1", "sound.mkv").status, 0);
  const Result run = tool("run --dir '" + show_->string() + "' " + kScript + " --wav '" + (dir_ / "run.wav").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string recorded = raw_sound(dir_ / "sound.mkv"), heard = raw_sound(dir_ / "run.wav");
  ASSERT_GT(heard.size(), 48'000u * 2 * 15);
  EXPECT_EQ(recorded.size(), heard.size());
  EXPECT_TRUE(recorded == heard) << "the recording's sound differs from run --wav";
}

TEST_F(RecordCommand, TenSecondsInIsThePictureFileAfterItsFadeIn) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  const Result r = record("--keys '5 +20s esc' --native --from 10s --to 10.5s", "ten.mkv");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(tool("unpack-picture '" + (*show_ / "kelvra.000").string() + "' '" + (dir_ / "picture.png").string() + "'")
                .status,
            0);
  const std::vector<FrameSum> frames = video_sums(dir_ / "ten.mkv");
  const std::vector<FrameSum> picture = video_sums(dir_ / "picture.png");
  ASSERT_EQ(picture.size(), 1u);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].md5, picture[0].md5) << "the frame at 10 s is not the first picture as its file has it";
  const Result size = shell("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 '" +
                                (dir_ / "ten.mkv").string() + "'", dir_);
  EXPECT_EQ(size.out, "320,200\n") << "only mode 13h is recorded: its own 320x200";
  EXPECT_NE(r.err.find("still running at --to 10.500 s"), std::string::npos) << r.err;
}

TEST_F(RecordCommand, AScriptThatNeverEndsTheShowIsCutWhereItRanOut) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  // The last key comes at 8 s, and the script lasts until 12 s: the show
  // fades the next picture in and waits from about 17 s.
  const Result r = record("--keys '2 +8s space +4s' --native --from 7s", "cut.mkv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string said = "waited for a key after the script had run out, at ";
  const auto at = r.err.find(said);
  ASSERT_NE(at, std::string::npos) << r.err;
  const double cut_s = std::stod(r.err.substr(at + said.size()));
  EXPECT_GT(cut_s, 16.0);
  EXPECT_LT(cut_s, 18.5);
  const size_t frames = video_sums(dir_ / "cut.mkv").size();
  EXPECT_NEAR(static_cast<double>(frames), (cut_s - 7.0) * 70.086, 2.0);
}

TEST_F(RecordCommand, AFolderNeedsNoFfmpegAndAVideoSaysWhichPackage) {
  // No ffmpeg on PATH: a video is refused with the package named...
  const Result refused = shell("env PATH=/nonexistent " + std::string(KELVRA_TOOL_PATH) + " record --dir '" +
                                   show_->string() + "' --keys 5 '" + (dir_ / "x.mkv").string() + "'",
                               dir_);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Debian package 'ffmpeg'"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.mkv"));

  // ...and a folder is written all the same: a PNG per frame and the sound.
  const Result folder = shell("env PATH=/nonexistent " + std::string(KELVRA_TOOL_PATH) + " record --dir '" +
                                  show_->string() + "' --keys '2 +20s esc' --native --from 9s --to 9.5s '" +
                                  (dir_ / "frames").string() + "'",
                              dir_);
  ASSERT_EQ(folder.status, 0) << folder.err;
  const pc::Nanos from = pc::frame_start_ns(pc::frame_at(9 * pc::kNanosPerSecond));
  int64_t want_frames = 0;
  for (int64_t k = pc::frame_at(from); pc::retrace_start_ns(k) <= 9'500'000'000; ++k) ++want_frames;
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-000000.png"));
  EXPECT_TRUE(fs::exists(dir_ / "frames" / recording::frame_file_name(want_frames - 1)));
  EXPECT_FALSE(fs::exists(dir_ / "frames" / recording::frame_file_name(want_frames)));
  // 0.5 s of sound from the first frame's start, at 48 kHz.
  EXPECT_NEAR(static_cast<double>(fs::file_size(dir_ / "frames" / "sound.wav") - 44) / 2,
              (9'500'000'000 - from) * 48'000.0 / 1e9, 1.0);

  // A folder with something in it is not written into.
  const Result again = record("--keys 5 --native", "frames");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
}

TEST_F(RecordCommand, FailuresSayWhyAndLeaveNoFile) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  // ffmpeg cannot make the file: its own words, and the tool ends.
  const Result r = record("--keys '2 +8s space +9s esc'", "no-such-folder/x.mkv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the recording failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << "ffmpeg's own words: " << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
  // A run that ends before --from.
  const Result empty = record("--keys '5 +1s esc' --from 100s", "empty.mkv");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("nothing to record: the run ended at 10."), std::string::npos) << empty.err;
  EXPECT_FALSE(fs::exists(dir_ / "empty.mkv"));
  // An extension no recording has.
  const Result avi = record("--keys 5", "x.avi");
  EXPECT_EQ(avi.status, 1);
  EXPECT_NE(avi.err.find(".avi"), std::string::npos) << avi.err;
}

}  // namespace
