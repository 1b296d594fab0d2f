// `kelvra-tool record` seen from outside, on the demo show's photographs:
// the same run gives the same frames; there is one frame per retrace at the
// VGA's rate; a picture after its fade-in is exactly its file; the sound is
// run --wav's through the window's gain, as loud as the window plays it; a
// GIF holds every frame exactly for the show's time; a run the script
// cannot end is cut with a line; a signal ends the recording where the show
// is and finishes the file, a second leaves nothing; without ffmpeg the
// error names the package, and a failing ffmpeg or a full disk leaves no
// file and names the reason. Needs Debian's ffmpeg for the video files
// (skipped without it, as the project's setup installs it).
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/demo_show.h"
#include "gif_reader.h"
#include "hosts/keys/key_script.h"
#include "loudness.h"
#include "pc/audio/listening.h"
#include "pc/timeline.h"
#include "recording/capture.h"
#include "recording/ffmpeg.h"
#include "recording/folder_output.h"
#include "recording/gif_output.h"
#include "recording/h264_output.h"
#include "show/show.h"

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

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The samples of a mono 16-bit WAV as the recording writes it; its header's
// sizes must be the file's.
std::vector<int16_t> wav_samples(const fs::path& path) {
  const std::vector<uint8_t> b = file_bytes(path);
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return {};
  const auto u32 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  EXPECT_EQ(u32(4), b.size() - 8) << path << ": the RIFF size";
  EXPECT_EQ(u32(40), b.size() - 44) << path << ": the data size";
  std::vector<int16_t> samples((b.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8);
  return samples;
}

std::vector<int16_t> as_samples(const std::string& s16le) {
  std::vector<int16_t> samples(s16le.size() / 2);
  std::memcpy(samples.data(), s16le.data(), samples.size() * 2);
  return samples;
}

// What a program said on its terminal and how it ended.
struct OnATerminal {
  int status = -1;    // the exit status, or -1 when it did not exit
  bool signalled = false;  // it was signalled while it recorded
  std::string said;
};

// kelvra-tool run on a terminal of its own, as a person runs it, so that it
// draws its progress line. Once that line shows `after_s` seconds of show,
// `signal` is called with the process and the terminal; the rest is read
// until the program has ended.
OnATerminal on_a_terminal(const std::vector<std::string>& args, double after_s,
                          const std::function<void(pid_t, int)>& signal) {
  std::vector<std::string> all = {KELVRA_TOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  OnATerminal r;
  if (pid < 0) return r;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program's side is closed: it has ended
    r.said.append(buf, static_cast<size_t>(n));
    if (r.signalled) continue;
    const auto at = r.said.rfind("recording ");
    if (at == std::string::npos) continue;
    double done_s = 0;
    if (std::sscanf(r.said.c_str() + at, "recording %lf s", &done_s) == 1 && done_s >= after_s) {
      signal(pid, terminal);
      r.signalled = true;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

uint64_t fnv1a(const uint32_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The recording's frames as the PC shows them, at native size: each screen
// in its own pixels times `scale`, mode 13h doubled between 40-pixel bars
// when the text screen is in the recording too. A hash of each.
class NativeFrames final : public recording::Output {
 public:
  NativeFrames(recording::Size canvas, int scale) : canvas_(canvas), scale_(scale) {}
  bool takes_screens() const override { return true; }
  bool screen(const pc::DisplaySnapshot& snapshot, int64_t copies) override {
    const media::RgbImage screen = pc::render_display(snapshot);
    const int factor = screen.width == 320 && canvas_.width == 720 * scale_ ? 2 * scale_ : scale_;
    const int left = (canvas_.width - screen.width * factor) / 2;
    std::vector<uint32_t> canvas(static_cast<size_t>(canvas_.width) * canvas_.height, 0);
    for (int y = 0; y < screen.height * factor; ++y)
      for (int x = 0; x < screen.width * factor; ++x) {
        const uint8_t* c = &screen.rgb[(static_cast<size_t>(y / factor) * screen.width + x / factor) * 3];
        canvas[static_cast<size_t>(y) * canvas_.width + left + x] = c[0] << 16 | c[1] << 8 | c[2];
      }
    const uint64_t h = fnv1a(canvas.data(), canvas.size());
    for (int64_t i = 0; i < copies; ++i) hashes.push_back(h);
    return true;
  }
  bool frame(const uint8_t*) override { return false; }
  bool sound(const int16_t*, size_t) override { return true; }
  bool finish() override { return true; }
  std::string error() const override { return ""; }
  std::vector<uint64_t> hashes;

 private:
  recording::Size canvas_;
  int scale_;
};

// Adler-32, as ffmpeg's framecrc gives it for each frame.
uint32_t adler32(const std::vector<uint32_t>& rgb24) {
  uint64_t a = 0, b = 0;  // ffmpeg starts from 0, not Adler-32's 1
  size_t since = 0;
  for (uint32_t c : rgb24) {
    for (int shift : {16, 8, 0}) b += a += (c >> shift) & 0xFF;
    if (++since == 1000) a %= 65521, b %= 65521, since = 0;  // far from overflowing 64 bits
  }
  return static_cast<uint32_t>(b % 65521) << 16 | static_cast<uint32_t>(a % 65521);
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

// The meter of the test below reads a sine as ITU-R BS.1770 says: a 997 Hz
// sine in one channel reads 3.01 dB under its peak level.
TEST(Loudness, TheMeterReadsASineAsTheRecommendationSays) {
  std::vector<int16_t> sine(48'000 * 10);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(std::lround(3276.8 * std::sin(2 * M_PI * 997 * static_cast<double>(i) / 48'000)));
  EXPECT_NEAR(test_support::integrated_loudness_lufs(sine), -23.01, 0.05) << "-20 dBFS";
  EXPECT_EQ(test_support::integrated_loudness_lufs(std::vector<int16_t>(48'000 * 2)), -INFINITY) << "silence";
}

// The sound is the PC's mix (run --wav) as the window plays it at the
// volume asked for: through the same gain and soft limit, sample for
// sample, and in EBU R128 terms as much louder as that gain makes it. At
// the window's 100 % the demo's music is near -16 LUFS, the level of
// ordinary desktop media.
TEST_F(RecordCommand, TheSoundIsAsLoudAsTheWindowPlaysIt) {
  const Result run = tool("run --dir '" + show_->string() + "' " + kScript + " --wav '" + (dir_ / "run.wav").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int16_t> mix = wav_samples(dir_ / "run.wav");
  ASSERT_GT(mix.size(), 48'000u * 15);
  const double mix_lufs = test_support::integrated_loudness_lufs(mix);
  struct Case {
    const char* options;
    int percent;
    const char* out;  // the default through ffmpeg's FLAC, the others as a folder's WAV
    double limited_db;  // how much quieter than the gain alone the soft limit makes it, at most
  };
  const Case cases[] = {{"", 100, "default.mkv", 0.1}, {"--volume 50 --fps 1", 50, "half", 0.1},
                        {"--volume 150 --fps 1", 150, "loudest", 1.0}, {"--volume 0 --fps 1", 0, "silent", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const bool video = std::string(c.out).find('.') != std::string::npos;
    if (video && !have_ffmpeg()) continue;
    const Result r = record(std::string(kScript) + " --native " + c.options, c.out);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> sound = video ? as_samples(raw_sound(dir_ / c.out)) : wav_samples(dir_ / c.out / "sound.wav");
    const double gain = pc::audio::listening_gain(c.percent);
    std::vector<int16_t> want = mix;
    pc::audio::apply_listening_gain(want.data(), want.size(), static_cast<float>(gain));
    ASSERT_EQ(sound.size(), want.size());
    EXPECT_TRUE(sound == want) << "not the window's gain and soft limit, sample for sample";
    if (c.percent == 0) continue;
    const double lufs = test_support::integrated_loudness_lufs(sound);
    std::printf("  --volume %d: %.1f LUFS integrated, peak %.1f dBFS (the PC's mix: %.1f LUFS, peak %.1f dBFS)\n",
                c.percent, lufs, test_support::sample_peak_dbfs(sound), mix_lufs, test_support::sample_peak_dbfs(mix));
    // The soft limit bends only the loudest peaks, and never reaches full scale.
    EXPECT_LE(lufs - mix_lufs, 20 * std::log10(gain) + 0.05);
    EXPECT_GE(lufs - mix_lufs, 20 * std::log10(gain) - c.limited_db);
    EXPECT_LT(*std::max_element(sound.begin(), sound.end()), 32767);
    if (c.percent == 100) {
      EXPECT_GT(lufs, -17.5);
      EXPECT_LT(lufs, -14.5);
    }
  }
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

// Each frame of a GIF decodes to exactly the PC's frame at its native size
// (mode 13h doubled between bars beside the text screen, or times --scale),
// for exactly its time: the delays, in hundredths, add up to the frames'
// (every eighth frame of the VGA by default, or --fps), and each is one
// that browsers honour (2 or more: they hold a shorter one for 10). ffmpeg's
// own decoder sees the same pictures.
TEST_F(RecordCommand, AGifHoldsEveryFrameExactlyForTheShowsTime) {
  struct Case {
    const char* options;
    recording::Rate rate;
    pc::Nanos from, to;
    int scale;
    recording::Size size;
  };
  const Case cases[] = {
      {"--to 14s", recording::kGifRate, 0, 14'000'000'000, 1, {720, 400}},
      {"--from 2s --to 9s --fps 30", {30, 1}, 2'000'000'000, 9'000'000'000, 1, {320, 200}},
      {"--from 7s --to 9s --scale 2 --fps 50", {50, 1}, 7'000'000'000, 9'000'000'000, 2, {640, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r = record(std::string(kScript) + " --force " + c.options, "show.gif");
    ASSERT_EQ(r.status, 0) << r.err;

    recording::CaptureSettings settings;
    settings.run.machine.dir = show_->string();
    std::string error;
    ASSERT_TRUE(keys::parse_key_script("2 +8s space +9s esc", settings.run.keys, error, &settings.run.script_end));
    settings.framing = recording::Framing::Native;
    settings.fps = c.rate;
    settings.from = c.from;
    settings.to = c.to;
    NativeFrames pc_frames(c.size, c.scale);
    recording::capture(show::program(), settings, &pc_frames, c.size, [](const std::string&) {}, {});
    ASSERT_GT(pc_frames.hashes.size(), 50u);

    int64_t t_cs = 0, frames_seen = 0, images = 0;
    std::vector<uint32_t> sums;
    const test_support::Gif gif = test_support::read_gif(
        file_bytes(dir_ / "show.gif"), [&](const test_support::GifFrame& f, const test_support::GifCanvas& canvas) {
          ++images;
          sums.push_back(adler32(canvas));
          EXPECT_GE(f.delay_cs, 2) << "image " << images - 1 << " is held too short for a browser";
          const uint64_t h = fnv1a(canvas.data(), canvas.size());
          for (; frames_seen < static_cast<int64_t>(pc_frames.hashes.size()) &&
                 recording::gif_time_cs(frames_seen, c.rate) < t_cs + f.delay_cs;
               ++frames_seen)
            ASSERT_EQ(h, pc_frames.hashes[static_cast<size_t>(frames_seen)]) << "frame " << frames_seen;
          t_cs += f.delay_cs;
        });
    EXPECT_EQ(gif.width, c.size.width);
    EXPECT_EQ(gif.height, c.size.height);
    EXPECT_EQ(frames_seen, static_cast<int64_t>(pc_frames.hashes.size()));
    EXPECT_EQ(t_cs, recording::gif_time_cs(static_cast<int64_t>(pc_frames.hashes.size()), c.rate))
        << "the delays are the frames' time";
    EXPECT_LT(images, frames_seen) << "still pictures are held, not repeated";

    if (!have_ffmpeg()) continue;
    const Result crc = shell("ffmpeg -v error -i '" + (dir_ / "show.gif").string() +
                                 "' -vsync passthrough -pix_fmt rgb24 -f framecrc -",
                             dir_);
    std::vector<uint32_t> theirs;
    std::istringstream lines(crc.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') theirs.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.rfind("0x")), nullptr, 16)));
    EXPECT_EQ(theirs, sums) << "ffmpeg decodes other pictures";
  }
  const Result fast = record(std::string(kScript) + " --fps 60", "fast.gif");
  EXPECT_EQ(fast.status, 1);
  EXPECT_NE(fast.err.find("at most 50"), std::string::npos) << fast.err;
}

// SIGINT (a terminal's Ctrl-C, to the whole foreground group) or SIGTERM
// while a recording is made: the recording ends where the show was, the file
// is finished there and put in place, and a line says so with the time
// reached; the status is 130 or 143. The file decodes whole with every
// frame it says it holds and the sound to the same time.
TEST_F(RecordCommand, ASignalEndsTheRecordingWhereTheShowWasAndFinishesTheFile) {
  struct Case {
    const char* out;
    int signal;
  };
  const Case cases[] = {{"int.mkv", SIGINT}, {"term.mkv", SIGTERM}, {"int.mp4", SIGINT},
                        {"term.mp4", SIGTERM}, {"int", SIGINT},      {"term", SIGTERM}};
  const std::string keys = "2 +7s space +9.2s space +9.2s space +9.2s space +9.2s esc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const bool folder = std::string(c.out).find('.') == std::string::npos;
    if (!folder && !have_ffmpeg()) continue;
    const OnATerminal r = on_a_terminal(
        {"record", "--dir", show_->string(), "--keys", keys, "--scale", "1", (dir_ / c.out).string()}, 3.0,
        [&](pid_t pid, int terminal) {
          if (c.signal == SIGINT) ASSERT_EQ(::write(terminal, "\x03", 1), 1);
          else ::kill(pid, SIGTERM);
        });
    ASSERT_TRUE(r.signalled) << "the recording ended before 3 s of show: " << r.said;
    EXPECT_EQ(r.status, 128 + c.signal) << r.said;
    const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    const std::string said = name + ": the recording was ended at ";
    const auto at = r.said.find(said);
    ASSERT_NE(at, std::string::npos) << r.said;
    double cut_s = 0;
    long long frames = 0;
    ASSERT_EQ(std::sscanf(r.said.c_str() + at + said.size(), "%lf s of the show and finished there; %*s holds %lld frames",
                          &cut_s, &frames),
              2)
        << r.said;
    EXPECT_GE(cut_s, 2.95) << "the progress line shows tenths";
    // The frames before the one it stopped at, whose retrace is the cut.
    EXPECT_NEAR(static_cast<double>(pc::retrace_start_ns(frames)) / 1e9, cut_s, 0.001);
    const int64_t samples = pc::audio::frames_before(static_cast<pc::Nanos>(std::llround(cut_s * 1e3)) * 1'000'000);
    if (folder) {
      int64_t pngs = 0;
      for (const auto& e : fs::directory_iterator(dir_ / c.out)) pngs += e.path().extension() == ".png";
      EXPECT_EQ(pngs, frames);
      EXPECT_NEAR(static_cast<double>(wav_samples(dir_ / c.out / "sound.wav").size()), static_cast<double>(samples), 48.0);
    } else {
      const Result decoded = shell("ffmpeg -v error -xerror -i '" + (dir_ / c.out).string() + "' -f null - 2>&1", dir_);
      EXPECT_EQ(decoded.status, 0) << decoded.out;
      EXPECT_EQ(static_cast<long long>(video_sums(dir_ / c.out).size()), frames);
      // AAC adds its own priming and padding; FLAC keeps every sample.
      const double slack = std::string(c.out).find(".mp4") != std::string::npos ? 2048 : 48;
      EXPECT_NEAR(static_cast<double>(raw_sound(dir_ / c.out).size() / 2), static_cast<double>(samples), slack);
    }
  }
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// A second signal stops at once: nothing is written, and the file or folder
// that was there (an earlier recording, replaced with --force) stays whole.
TEST_F(RecordCommand, ASecondSignalStopsAtOnceAndLeavesWhatWasThere) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  ASSERT_EQ(record("--keys '2 +3s esc' --native --from 2s", "old").status, 0);
  std::ofstream(dir_ / "old.mkv") << "an earlier recording";
  const std::string keys = "2 +7s space +9.2s space +9.2s space +9.2s space +9.2s esc";
  for (const char* out : {"old.mkv", "old"}) {
    SCOPED_TRACE(out);
    const auto before = fs::is_directory(dir_ / out) ? fs::file_size(dir_ / out / "sound.wav") : fs::file_size(dir_ / out);
    const OnATerminal r = on_a_terminal({"record", "--force", "--dir", show_->string(), "--keys", keys, "--scale", "1",
                                         (dir_ / out).string()},
                                        3.0, [](pid_t pid, int terminal) {
                                          ASSERT_EQ(::write(terminal, "\x03", 1), 1);
                                          ::kill(pid, SIGTERM);
                                        });
    ASSERT_TRUE(r.signalled) << r.said;
    EXPECT_TRUE(r.status == 130 || r.status == 143) << r.status << ": " << r.said;
    EXPECT_NE(r.said.find("stopped at once; nothing written, " + (dir_ / out).string() + " is as it was"),
              std::string::npos)
        << r.said;
    if (fs::is_directory(dir_ / out)) {
      EXPECT_EQ(fs::file_size(dir_ / out / "sound.wav"), before);
      EXPECT_TRUE(recording::holds_only_a_recording((dir_ / out).string()));
    } else {
      EXPECT_EQ(fs::file_size(dir_ / out), before);
    }
  }
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// A disk that fills: the recording fails with the system's reason, and
// neither OUT nor anything beside it is left. On a small file system of its
// own (a mount namespace where the system allows one).
TEST_F(RecordCommand, AFullDiskIsNamedAndLeavesNothing) {
  if (shell("unshare -rm true", dir_).status != 0) GTEST_SKIP() << "no mount namespace here";
  fs::create_directories(dir_ / "small");
  for (const char* out : {"x.gif", "frames", "x.mkv", "x.mp4"}) {
    SCOPED_TRACE(out);
    if (std::string(out).find(".mp4") != std::string::npos && !have_ffmpeg()) continue;
    if (std::string(out).find(".mkv") != std::string::npos && !have_ffmpeg()) continue;
    const std::string small = (dir_ / "small").string();
    const Result r = shell("unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs \"" + small + "\" && \"" +
                               KELVRA_TOOL_PATH + "\" record --dir \"" + show_->string() + "\" " +
                               "--keys \"2 +8s space +9s esc\" \"" + small + "/" + out +
                               "\"; echo status=$?; ls -A \"" + small + "\"'",
                           dir_);
    EXPECT_EQ(r.out, "status=1\n") << "nothing left beside it: " << r.out;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  }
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

  // A folder with something in it is not written into; with --force one
  // holding a recording is replaced, one holding anything else is not.
  const Result again = record("--keys 5 --native", "frames");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not empty: name a new or empty folder, or give --force"), std::string::npos) << again.err;
  const Result replaced = record("--force --keys '2 +20s esc' --native --from 9s --to 9.2s", "frames");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-000000.png"));
  EXPECT_FALSE(fs::exists(dir_ / "frames" / recording::frame_file_name(want_frames - 1)));
  std::ofstream(dir_ / "frames" / "notes.txt") << "mine";
  const Result kept = record("--force --keys 5 --native", "frames");
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("not empty: name a new or empty folder"), std::string::npos) << kept.err;
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "notes.txt"));
}

TEST_F(RecordCommand, FailuresSayWhyAndLeaveNoFile) {
  if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
  // ffmpeg cannot make the file: its own words, and the tool ends.
  const Result r = record("--keys '2 +8s space +9s esc'", "no-such-folder/x.mkv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + (dir_ / "no-such-folder/x.mkv").string() + ": No such file or directory"),
            std::string::npos)
      << r.err;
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
