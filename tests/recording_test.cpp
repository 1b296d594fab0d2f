// What a recording is made of, decided without running anything: the kind
// of file, its size and where each screen goes, which VGA frames become
// which output frames, ffmpeg's arguments, the command lines of record,
// run --keys @FILE and kelvra --keys-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "full_disk.h"
#include "hosts/desktop/key_log.h"
#include "hosts/desktop/options.h"
#include "kelvra_tool/record_options.h"
#include "kelvra_tool/run_options.h"
#include "recording/ffmpeg.h"
#include "recording/h264_syntax.h"
#include "recording/plan.h"
#include "recording/progress.h"
#include "scratch_dir.h"

namespace {

using recording::Container;
using recording::Framing;
using recording::Rate;

// container_for gets the name and whether that name is already a directory. The directory flag
// wins over the ending, so made.mkv as an existing directory is a Folder. Only the last path
// component counts: my.show/frames has no ending in spite of its dot. Endings match in either
// case, and an unknown or empty one ("b.avi", "b.") is refused.
TEST(RecordingPlan, TheFileKindComesFromOut) {
  struct Case {
    const char* out;
    bool is_directory;
    std::optional<Container> want;
  };
  const Case cases[] = {
      {"show.mkv", false, Container::Matroska}, {"SHOW.MKV", false, Container::Matroska},
      {"a/b.mp4", false, Container::Mp4},       {"b.webm", false, Container::WebM},
      {"b.gif", false, Container::Gif},         {"frames", false, Container::Folder},
      {"frames/", false, Container::Folder},    {"my.show/frames", false, Container::Folder},
      {"made.mkv", true, Container::Folder},    {"b.avi", false, std::nullopt},
      {"b.", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(recording::container_for(c.out, c.is_directory, error), c.want) << c.out;
    // A refusal must also fill the error, and .mkv stands in for the list of endings it has to
    // offer.
    if (!c.want) {
      EXPECT_NE(error.find(".mkv"), std::string::npos) << c.out << ": the error names what works";
    }
  }
}

TEST(RecordingPlan, Rates) {
  struct Case {
    const char* text;
    std::optional<Rate> want;
  };
  // A rate is a whole number or one fraction of whole numbers, and 1000 is the highest whole rate
  // taken here. Zero on either side of the slash, a decimal point, a sign, an empty text and a
  // second slash all give nullopt.
  const Case cases[] = {{"70", Rate{70, 1}},       {"30000/1001", Rate{30000, 1001}}, {"1000", Rate{1000, 1}},
                        {"1001", std::nullopt},    {"0", std::nullopt},               {"25/0", std::nullopt},
                        {"2.5", std::nullopt},     {"", std::nullopt},                {"-5", std::nullopt},
                        {"70/1/2", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(recording::parse_rate(c.text), c.want) << c.text;
  // The VGA's rate is 25,175,000 / (800 x 449) exactly.
  EXPECT_EQ(recording::kVgaRate.num * 800 * 449, recording::kVgaRate.den * 25'175'000);
}

TEST(RecordingPlan, OneSizeAndWhereEachScreenGoes) {
  struct Case {
    const char* name;
    Framing framing;
    int scale;
    bool text_shown;
    pc::DisplaySize screen;
    recording::Size canvas;
    recording::Placement place;
  };
  const pc::DisplaySize text{720, 400}, graphics{320, 200};
  // At 4:3 the canvas is 320x240 times the scale, whatever is shown, and each screen is stretched
  // to fill it. Native takes 320x200 as its unit when no text appears and 720x400 when it does.
  // Mode 13h beside text is then doubled to 640x400 and centred, which leaves (720 - 640) / 2 = 40
  // columns at the left; at scale 2 all of these numbers double.
  const Case cases[] = {
      {"4:3 default, mode 13h", Framing::Aspect4x3, 2, true, graphics, {640, 480}, {0, 0, 640, 480}},
      {"4:3 default, text", Framing::Aspect4x3, 2, true, text, {640, 480}, {0, 0, 640, 480}},
      {"4:3 as the window opens", Framing::Aspect4x3, 3, false, graphics, {960, 720}, {0, 0, 960, 720}},
      {"native, only mode 13h", Framing::Native, 1, false, graphics, {320, 200}, {0, 0, 320, 200}},
      {"native, text", Framing::Native, 1, true, text, {720, 400}, {0, 0, 720, 400}},
      {"native, mode 13h beside text", Framing::Native, 1, true, graphics, {720, 400}, {40, 0, 640, 400}},
      {"native twice, mode 13h beside text", Framing::Native, 2, true, graphics, {1440, 800}, {80, 0, 1280, 800}},
      {"native twice, mode 13h", Framing::Native, 2, false, graphics, {640, 400}, {0, 0, 640, 400}},
  };
  for (const Case& c : cases) {
    const recording::Size canvas = recording::canvas_size(c.framing, c.scale, c.text_shown);
    EXPECT_EQ(canvas, c.canvas) << c.name;
    // The placement is worked out from the canvas just computed, not from the expected one, so a
    // wrong canvas usually shows up as two failures for the same row.
    EXPECT_EQ(recording::place(c.screen, canvas, c.framing), c.place) << c.name;
  }
}

TEST(RecordingPlan, FramesPickedAtTheirTimes) {
  // Every VGA frame by default, from the one on screen at --from.
  recording::FramePicker every(10 * pc::kNanosPerSecond, std::nullopt);
  // Without a rate, start() is the beginning of the frame on screen at --from, which can lie
  // before --from itself. With a rate, as checked further down, start() is exactly --from.
  const int64_t first = pc::frame_at(10 * pc::kNanosPerSecond);
  EXPECT_EQ(every.start(), pc::frame_start_ns(first));
  // take() answers how many output frames a VGA frame becomes, so a frame before the range gives 0
  // and does not count in frames_out().
  EXPECT_EQ(every.take(first - 1), 0);
  for (int64_t k = first; k < first + 100; ++k) ASSERT_EQ(every.take(k), 1) << k;
  EXPECT_EQ(every.frames_out(), 100);

  // At a rate: output frame j is the VGA's frame on screen at from + j / rate.
  struct Case {
    const char* name;
    Rate rate;
  };
  // The rates lie on both sides of the VGA's 70.09 Hz. At 25 most VGA frames are dropped and
  // take() gives 0 for them; at 144 each VGA frame has to be repeated, so take() gives 2 or more.
  for (const Case& c : {Case{"the VGA's own", recording::kVgaRate}, Case{"50", {50, 1}}, Case{"25", {25, 1}},
                        Case{"NTSC", {30000, 1001}}, Case{"faster than the VGA", {144, 1}}}) {
    const pc::Nanos from = 1'234'567'891;
    recording::FramePicker picker(from, c.rate);
    EXPECT_EQ(picker.start(), from) << c.name;
    std::vector<int64_t> shown;  // the VGA frame of each output frame
    // take() is called with consecutive frame numbers in rising order, from the frame on screen at
    // the start. 7000 frames are nearly 100 s, long enough for a small error per frame to add up
    // and move a pick to the wrong frame.
    for (int64_t k = pc::frame_at(from); k < pc::frame_at(from) + 7000; ++k)
      for (int64_t n = picker.take(k); n > 0; --n) shown.push_back(k);
    const auto time_of = [&](size_t j) {
      // Each time is worked out from j itself rather than by adding a rounded step, so rounding
      // never accumulates. At 30000/1001, frame 1 comes 33,366,666 ns after the start, the
      // fraction being cut off.
      return from + static_cast<pc::Nanos>(static_cast<__int128>(j) * pc::kNanosPerSecond * c.rate.den / c.rate.num);
    };
    // An empty list must stop the test here, since shown.back() below needs an element.
    ASSERT_FALSE(shown.empty()) << c.name;
    for (size_t j = 0; j < shown.size(); ++j) ASSERT_EQ(shown[j], pc::frame_at(time_of(j))) << c.name << " frame " << j;
    // The first output frame not produced must belong to a later VGA frame than the last one
    // shown. If it fell in the same one, take() gave too few for that frame.
    EXPECT_GT(pc::frame_at(time_of(shown.size())), shown.back()) << c.name << ": none left out at the end";
    // At the VGA's own rate the mapping must stay one to one although the start lies inside a
    // frame and the times are cut to whole nanoseconds. A slip in the rounding would give one
    // frame twice or skip one.
    if (c.rate == recording::kVgaRate) {
      EXPECT_EQ(shown.size(), 7000u) << "one output frame per VGA frame";
    }
  }
}

// A frame is taken at its retrace: a range holds one when the frame on
// screen at its start has reached its retrace by its end.
TEST(RecordingPlan, ARangeHoldsAFrameWhenTheFirstFramesRetraceIsInIt) {
  const pc::Nanos from = pc::kNanosPerSecond;
  const pc::Nanos taken = pc::retrace_start_ns(pc::frame_at(from));
  // The checks below rest on this: if the retrace came within the first millisecond, the range
  // that is expected to be empty would rightly hold a frame.
  ASSERT_GT(taken, from + 1'000'000) << "1 s falls more than a millisecond before its frame's retrace";
  EXPECT_FALSE(recording::range_holds_a_frame(from, from + 1'000'000));
  // The end of the range is inclusive. One nanosecond before the retrace there is no frame, and at
  // the retrace itself there is one.
  EXPECT_FALSE(recording::range_holds_a_frame(from, taken - 1));
  EXPECT_TRUE(recording::range_holds_a_frame(from, taken));
  // From just after a retrace, the frame on screen was taken at it.
  EXPECT_TRUE(recording::range_holds_a_frame(taken + 1, taken + 2));
}

TEST(RecordingPlan, FfmpegIsToldEverythingByUsAndTheNameAsAFile) {
  struct Case {
    Container container;
    std::vector<std::string> wanted;  // in this order
    bool sound;
    // Rows that leave this out get raw RGB input; only the row with the ready-made H.264 stream
    // sets it.
    recording::VideoInput video = recording::VideoInput::RawRgb;
  };
  // Matroska with raw input and WebM must ask for lossless RGB video (-qp 0 with libx264rgb,
  // -lossless 1 with gbrp), while MP4 gets yuv420p at -crf 4. A stream that is already H.264 must
  // be copied, not encoded again.
  const Case cases[] = {
      {Container::Matroska, {"-c:v", "libx264rgb", "-qp", "0", "-c:a", "flac", "-f", "matroska"}, true},
      {Container::Matroska,
       {"-f", "ivf", "-i", "pipe:3", "-c:v", "copy", "-c:a", "flac", "-f", "matroska"},
       true,
       recording::VideoInput::H264Ivf},
      {Container::Mp4, {"-c:v", "libx264", "-crf", "4", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}, true},
      {Container::WebM, {"-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "gbrp", "-c:a", "libopus"}, true},
  };
  for (const Case& c : cases) {
    recording::EncodeSettings s;
    s.container = c.container;
    s.video = c.video;
    s.size = {640, 480};
    // The name holds a space, an option, a pipe and a protocol prefix at once. It must still come
    // out as one argument, last in the list, behind "file:", which makes ffmpeg take the rest as a
    // path.
    s.out_path = "/tmp/-i pipe:0 http:x.mkv";  // nothing in a name may reach ffmpeg as an option
    const std::vector<std::string> args = recording::ffmpeg_arguments(s);
    const std::string all = [&] {
      std::string joined;
      for (const auto& a : args) joined += a + "\n";
      return joined;
    }();
    EXPECT_EQ(args.back(), "file:" + s.out_path) << all;
    EXPECT_EQ(std::count(args.begin(), args.end(), "file:" + s.out_path), 1) << all;
    // The loop stops one short of the end because the last argument is the name, and the name does
    // contain "http".
    for (size_t i = 0; i + 1 < args.size(); ++i) EXPECT_EQ(args[i].find("http"), std::string::npos) << all;
    auto at = args.begin();
    for (const std::string& w : c.wanted) {
      // The search goes on from the last hit, so the wanted words must come in this order, though
      // others may stand between them. A hit is any argument that contains the word; has() below
      // compares whole arguments.
      at = std::find_if(at, args.end(), [&](const std::string& a) { return a.find(w) != std::string::npos; });
      ASSERT_NE(at, args.end()) << "no " << w << " in order in\n" << all;
    }
    const auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    // pipe:3 carries the video and pipe:4 the sound. Raw RGB has no header, so size, pixel format
    // and rate must all be arguments; 125875/1796 is the VGA's rate, which the settings hold
    // unless told otherwise.
    if (c.video == recording::VideoInput::RawRgb)
      EXPECT_TRUE(has("pipe:3") && has("640x480") && has("125875/1796") && has("rgb24")) << all;
    else  // the size and the rate are in the stream's own header
      EXPECT_TRUE(has("pipe:3") && !has("rgb24") && !has("-framerate")) << all;
    EXPECT_EQ(has("pipe:4"), c.sound) << all;
    EXPECT_EQ(recording::has_sound(c.container), c.sound);
  }
}

// The IVF stream's header and frames, byte for byte: ffmpeg takes the rate
// from the header and each frame's time from its number.
TEST(RecordingH264, TheIvfStreamNamesTheSizeTheRateAndEachFramesNumber) {
  const std::vector<uint8_t> header = recording::ivf_header({640, 480}, recording::kVgaRate);
  // All numbers are little-endian: 32 is the header's own length, 0x0280 x 0x01E0 is 640 x 480,
  // and 0x0001EBB3 over 0x0704 is 125875/1796. The last eight bytes stay zero, among them the
  // frame count, which ivf_header is not given.
  const std::vector<uint8_t> want = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'H', '2', '6', '4', 0x80, 0x02, 0xE0, 0x01,
                                     0xB3, 0xEB, 0x01, 0x00, 0x04, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(header, want);
  std::vector<uint8_t> frame;
  const uint8_t bytes[] = {0, 0, 0, 1, 0x41, 0x9A};
  // The number is wider than 32 bits on purpose: the frame header is a 4-byte length followed by
  // an 8-byte number, and a number cut to 32 bits would lose its 0x01.
  recording::append_ivf_frame(frame, 0x123456789, bytes, sizeof bytes);
  const std::vector<uint8_t> want_frame = {6, 0, 0, 0, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A};
  EXPECT_EQ(frame, want_frame);
}

// A byte pattern that reads as a start code inside a NAL unit gets an
// emulation prevention byte, and only such a one; taking them out again
// gives the bytes back, and the units of a stream are found between its
// start codes of either length.
TEST(RecordingH264, EscapingKeepsStartCodesOutOfUnitsAndComesBack) {
  struct Case {
    std::vector<uint8_t> rbsp;
    std::vector<uint8_t> escaped;
  };
  // After two zeros, a byte of 0 to 3 gets a 3 put before it, and a 4 does not. The count of zeros
  // starts again after the inserted byte, so five zeros need two of them. A 3 in the data must be
  // escaped too, or unescape would take it out.
  const Case cases[] = {
      {{0x41, 0, 0, 0, 0x80}, {0x41, 0, 0, 3, 0, 0x80}},
      {{0x41, 0, 0, 1, 0x80}, {0x41, 0, 0, 3, 1, 0x80}},
      {{0x41, 0, 0, 3, 0x80}, {0x41, 0, 0, 3, 3, 0x80}},
      {{0x41, 0, 0, 4, 0x80}, {0x41, 0, 0, 4, 0x80}},
      {{0x41, 0, 0, 0, 0, 0, 0x80}, {0x41, 0, 0, 3, 0, 0, 3, 0, 0x80}},
      {{0x41, 0, 7, 0, 0, 2}, {0x41, 0, 7, 0, 0, 3, 2}},
  };
  std::vector<uint8_t> stream;
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    recording::h264::append_escaped(out, c.rbsp);
    EXPECT_EQ(out, c.escaped);
    EXPECT_EQ(recording::h264::unescape(out.data(), out.size()), c.rbsp);
    // The first unit gets the four-byte start code and the others the three-byte one. None of the
    // units ends in a zero, which would read as part of the start code that follows it.
    const std::vector<uint8_t> start = stream.empty() ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    stream.insert(stream.end(), start.begin(), start.end());
    stream.insert(stream.end(), out.begin(), out.end());
  }
  const auto units = recording::h264::nal_units(stream.data(), stream.size());
  // The count must match before the loop, which uses the same index for units and cases. begin and
  // end are offsets into the stream, with the start code left out and end one past the last byte.
  ASSERT_EQ(units.size(), std::size(cases));
  for (size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(units[i].begin),
                                   stream.begin() + static_cast<std::ptrdiff_t>(units[i].end)),
              cases[i].escaped);
}

// Frames go into the video pipe by reference and their buffers are filled
// again for later frames: a buffer refilled while the pipe still held it
// would change what the reader gets. A reader taking small bites, far
// slower than the writer, gets every byte of every block as it was pushed,
// whether the blocks go by reference or are copied.
TEST(RecordingPipe, EveryBlockArrivesAsPushedWhileItsBufferIsReused) {
  for (const bool by_reference : {true, false}) {
    SCOPED_TRACE(by_reference ? "by reference" : "copied");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096 * 4);  // a small pipe: the rule is tested at every block
    // One block is more than twice what a 16 KiB pipe holds, so the tail of a block is still
    // waiting while its head is being read.
    constexpr size_t kBlock = 40'000 + 123;    // not a whole number of pages
    constexpr int kBlocks = 60;
    // The pattern tells blocks and pages apart. The same index differs by 31 from one block to the
    // next, so a buffer refilled too early shows; i * 7 alone repeats every 256 bytes, and i /
    // 4096 makes neighbouring pages differ as well.
    const auto byte_of = [](int block, size_t i) { return static_cast<uint8_t>(block * 31 + i * 7 + i / 4096); };
    std::vector<uint8_t> got;
    // Only this thread touches got until the join, so it needs no lock.
    std::thread reader([&] {
      uint8_t bite[1000];
      for (;;) {
        const ssize_t n = ::read(fds[0], bite, sizeof bite);
        // read gives 0 only once the write end is closed. The test itself closes just fds[0], so
        // the reader's end, and with it the join below, depends on the writer closing fds[1].
        if (n <= 0) break;
        got.insert(got.end(), bite, bite + n);
        std::this_thread::yield();
      }
    });
    {
      recording::PipeWriter writer(fds[1], 2 * kBlock, by_reference);
      for (int b = 0; b < kBlocks; ++b) {
        // The buffer may come back with an older block's size and bytes, so it is resized and
        // every byte is written again. push then takes it over by move, and the loop asks for
        // another one next time.
        std::vector<uint8_t> block = writer.buffer();  // a spare, when the pipe has let one go
        block.resize(kBlock);
        for (size_t i = 0; i < kBlock; ++i) block[i] = byte_of(b, i);
        ASSERT_TRUE(writer.push(std::move(block)));
      }
      int error_number = 0;
      EXPECT_TRUE(writer.close(error_number)) << error_number;
    }
    reader.join();
    ::close(fds[0]);
    // This must stop the test on a short read, because the loop below indexes got for all
    // 2,407,380 bytes.
    ASSERT_EQ(got.size(), kBlock * kBlocks);
    // Wrong bytes are counted and reported once; a check per byte could print millions of
    // failures.
    size_t wrong = 0;
    for (int b = 0; b < kBlocks; ++b)
      for (size_t i = 0; i < kBlock; ++i) wrong += got[b * kBlock + i] != byte_of(b, i);
    EXPECT_EQ(wrong, 0u);
  }
}

// The bar has 24 cells and rounds down: 12.34 s of 75 s is 3.9 cells, shown as 3. Once the time
// passes the planned end, the end shown moves along with it (80.0 of 80.0) and the bar stays full.
// An end of 0 means that none is known, so both the end and the bar are left out.
TEST(RecordingPlan, ProgressLine) {
  EXPECT_EQ(recording::progress_line(12'340'000'000, 75'000'000'000, 14.25),
            "recording    12.3 s of 75.0 s  [###---------------------]   14.2x real time");
  EXPECT_EQ(recording::progress_line(80'000'000'000, 75'000'000'000, 9.0),
            "recording    80.0 s of 80.0 s  [########################]    9.0x real time");
  EXPECT_EQ(recording::progress_line(5'000'000'000, 0, 3.0), "recording     5.0 s    3.0x real time");
}

// The fixture runs a command line through both steps, the general parser with record's spec and
// then record's own reading of the result. A refusal from either one gives nullopt, with the
// reason in error.
class RecordOptions : public ::testing::Test {
 protected:
  // This runs after every test of the fixture, including those that write no script; removing a
  // missing file is not an error. The process id in the name keeps test processes running side by
  // side from sharing the file.
  void TearDown() override { std::filesystem::remove(script_path()); }
  static std::string script_path() { return testing::TempDir() + "/kelvra_keys_" + std::to_string(::getpid()) + ".txt"; }

  std::optional<recording::RecordOptions> parse(const std::vector<std::string>& args, std::string& error) {
    const auto line = cli::parse_command_line(kelvra_tool::record_args_spec(), args, error);
    if (!line) return std::nullopt;
    return kelvra_tool::parse_record_options(*line, error);
  }
};

TEST_F(RecordOptions, EveryOptionOfRunAndTheFraming) {
  std::string error;
  const auto plain = parse({"out.mkv"}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->out, "out.mkv");
  EXPECT_EQ(plain->framing, Framing::Aspect4x3);
  // Scale and rate stay unset rather than filled in, so later code can tell "not given" from a
  // value that happens to equal the default.
  EXPECT_FALSE(plain->scale) << "the container's own: 2 at 4:3, 1 native and for a GIF";
  EXPECT_FALSE(plain->fps);
  EXPECT_EQ(plain->from, 0);
  EXPECT_EQ(plain->to, pc::kNever);
  EXPECT_EQ(plain->volume_percent, 100) << "the window's default";
  EXPECT_FALSE(plain->replace);

  const auto full = parse({"--dir", "d", "--keys", "5 +8s space +2s", "--start-time", "2000-02-29T23:59:59", "--memory",
                           "300", "--no-vga", "--no-sound-card", "--fps", "30000/1001", "--native", "--from", "1.5s",
                           "--to", "900f", "--wav", "w.wav", "--volume", "40", "--force", "frames/"},
                          error);
  ASSERT_TRUE(full) << error;
  EXPECT_EQ(full->run.machine.dir, "d");
  EXPECT_EQ(full->run.keys.size(), 2u);
  // A time with no key after it still counts: the second key is at 8 s, and the trailing +2s moves
  // only the end of the script, to 10 s.
  EXPECT_EQ(full->run.script_end, 10 * pc::kNanosPerSecond);
  EXPECT_EQ(full->run.machine.start_date.year, 2000);
  EXPECT_EQ(full->run.machine.free_memory_kib, 300u);
  EXPECT_FALSE(full->run.machine.vga_present);
  EXPECT_FALSE(full->run.machine.sound_card_present);
  EXPECT_EQ(full->run.wav_path, "w.wav");
  EXPECT_EQ(full->framing, Framing::Native);
  EXPECT_FALSE(full->scale);
  EXPECT_EQ(full->fps, (Rate{30000, 1001}));
  EXPECT_EQ(full->from, 1'500'000'000);
  // The suffix f counts VGA frames, so 900f is about 12.84 s.
  EXPECT_EQ(full->to, pc::frames_to_ns(900));
  EXPECT_EQ(full->volume_percent, 40);
  EXPECT_TRUE(full->replace);

  const auto scaled = parse({"--scale", "3", "o.mp4"}, error);
  ASSERT_TRUE(scaled) << error;
  EXPECT_EQ(scaled->scale, 3);

  // The last second of the latest time a host names.
  const auto last = parse({"--from", "604799s", "--to", "604800s", "o.mkv"}, error);
  ASSERT_TRUE(last) << error;
  EXPECT_EQ(last->to, pc::kLatestTime);
}

TEST_F(RecordOptions, RefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each row pairs a command line with text the error must contain, so that a refusal for some
  // other reason fails as well. The bounds are tried just outside: 0 and 9 for --scale, 151 for
  // --volume, and --to equal to --from.
  const Case cases[] = {
      {{}, "OUT"},
      {{"a.mkv", "b.mkv"}, "OUT"},
      {{"--scale", "0", "a.mkv"}, "--scale"},
      {{"--scale", "9", "a.mkv"}, "--scale"},
      {{"--fps", "0", "a.mkv"}, "--fps"},
      {{"--from", "soon", "a.mkv"}, "--from"},
      {{"--from", "10s", "--to", "10s", "a.mkv"}, "--to"},
      // No retrace between them: the answer is about the range, not the run.
      {{"--from", "1s", "--to", "1001ms", "a.mkv"}, "--from 1.000 s to --to 1.001 s holds no frame"},
      {{"--volume", "151", "a.mkv"}, "--volume takes a percentage from 0 to 150"},
      {{"--volume", "loud", "a.mkv"}, "--volume"},
      {{"--keys", "5 +8s spcae", "a.mkv"}, "spcae"},
      {{"--keys", "@/no/such/kelvra/script", "a.mkv"}, "/no/such/kelvra/script"},
      // Past the latest time a host names, a week.
      {{"--from", "604800.000000001s", "a.mkv"}, "--from: not a time: '604800.000000001s' (e.g. 12.5s, 1500ms, 900f; at most 7 days)"},
      {{"--to", "1600000000s", "a.mkv"}, "at most 7 days"},
      {{"--trace", "t", "--trace", "u", "--nope", "a.mkv"}, "--nope"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST_F(RecordOptions, KeysFromAFileAsKelvraWritesThem) {
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before anything reads it.
  std::ofstream(script_path()) << "+693857017ns 2\n+8259088973ns space\nx\n+3427226526ns stop\n";
  for (const auto& command : {kelvra_tool::run_args_spec(), kelvra_tool::record_args_spec()}) {
    std::vector<std::string> args = {"--keys", "@" + script_path()};
    // record needs its OUT and run needs no positional argument; this asks the spec instead of
    // comparing command names.
    if (command.min_positional) args.push_back("out.mkv");
    std::string error;
    const auto line = cli::parse_command_line(command, args, error);
    ASSERT_TRUE(line) << error;
    const auto run = kelvra_tool::parse_run_options(*line, error);
    ASSERT_TRUE(run) << error;
    ASSERT_EQ(run->keys.size(), 4u);
    // Times in a script are relative to the key before, so they add up: space is at 8,952,945,990
    // ns. The x has no time of its own and shares that one. stop is kept as a fourth key, and the
    // script ends at its time, 12,380,172,516 ns.
    EXPECT_EQ(run->keys[1].at, 693'857'017 + 8'259'088'973);
    EXPECT_EQ(run->keys[2].at, run->keys[1].at);
    EXPECT_EQ(run->keys[3].key.special, pc::KeyStroke::HostStop);
    EXPECT_EQ(run->script_end, 693'857'017 + 8'259'088'973 + 3'427'226'526);
  }
}

TEST(DesktopOptions, KeysOut) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string keys_out, show_dir;
    bool replace = false;
  };
  // The show directory is "." unless one is given, before or after the option. --keys-out without
  // a name, or with an empty one, is refused, and so is --force alone, since here it only says
  // what to do with the --keys-out file.
  const Case cases[] = {
      {{}, true, "", "."},
      {{"--keys-out", "session.txt"}, true, "session.txt", "."},
      {{"--keys-out=s.txt", "show"}, true, "s.txt", "show"},
      {{"show", "--keys-out", "s.txt"}, true, "s.txt", "show"},
      {{"--keys-out", "s.txt", "--force"}, true, "s.txt", ".", true},
      {{"--keys-out"}, false, "", ""},
      {{"--keys-out="}, false, "", ""},
      {{"--force", "show"}, false, "", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto o = desktop::parse_desktop_options(c.args, error);
    ASSERT_EQ(o.has_value(), c.ok) << (c.args.empty() ? "" : c.args[0]) << ": " << error;
    // Even the refusal of a lone --force must name --keys-out. There are no options to compare
    // after a refusal, hence the continue.
    if (!o) {
      EXPECT_NE(error.find("--keys-out"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(o->keys_out, c.keys_out);
    EXPECT_EQ(o->show_dir, c.show_dir);
    EXPECT_EQ(o->replace_keys_out, c.replace);
  }
}

// The session's script is put in place whole when the window closes, and
// replaces a file only with --force: `kelvra --keys-out kelvra.001 .` put a
// 19-byte script over a picture. A session that never began, or a write
// that failed, leaves what was there.
TEST(DesktopKeyLog, NeverReplacesAFileUnlessAskedAndIsWrittenWholeAtTheEnd) {
  const test_support::ScratchDir dir("kelvra_keylog");
  // A file that is not there reads as "", the same as an empty one, and the rows use "" for
  // "none".
  const auto text = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Row {
    const char* name;
    bool there, replace, abandon;
    bool opens;
    std::string after;  // the file's text at the end ("" when none)
  };
  // The keys below are typed at 1 s and 3 s, but each line holds the time since the one before, so
  // the second says 2 s.
  const std::string script = "+1000000000ns 5\n+2000000000ns esc\n";
  const Row rows[] = {
      {"a new file", false, false, false, true, script},
      {"a file there, without --force: refused at once", true, false, false, false, "a picture"},
      {"a file there, with --force: replaced at the end", true, true, false, true, script},
      {"a session that never began", true, true, true, true, "a picture"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = dir / "session.txt";
    // All rows share one path, so what the row before left must go first.
    std::filesystem::remove(path);
    if (r.there) std::ofstream(path) << "a picture";
    desktop::KeyLog log;
    std::string error;
    ASSERT_EQ(log.open(path.string(), r.replace, error), r.opens) << error;
    if (!r.opens) {
      EXPECT_NE(error.find("is already there; give --force to replace it"), std::string::npos) << error;
    } else {
      log.typed(1'000'000'000, pc::KeyStroke{0x06, '5'});
      EXPECT_EQ(text(path), r.there ? "a picture" : "") << "nothing is in place before the end";
      log.typed(3'000'000'000, pc::KeyStroke{0x01, 0x1B});
      // After abandon(), close() still reports success but leaves the old file as it was.
      if (r.abandon) log.abandon();
      EXPECT_TRUE(log.close(error)) << error;
    }
    EXPECT_EQ(std::filesystem::exists(path) ? text(path) : "", r.after);
    // Nothing but the script itself may remain in the directory, whether the session was refused,
    // written or abandoned.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename(), "session.txt") << "left beside it";
  }
#ifdef KELVRA_PATH
  // The window refuses before it opens.
  std::ofstream(dir / "kelvra.001") << "a picture";
  // popen reads only standard output, so 2>&1 is needed to see the error message. The cd lets the
  // short name kelvra.001 and the "." both mean the scratch directory.
  const std::string cmd = "cd '" + dir.path().string() + "' && " KELVRA_PATH " --keys-out kelvra.001 . 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string said;
  for (int c; (c = std::fgetc(p)) != EOF;) said += static_cast<char>(c);
  // pclose returns a wait status, not the exit code, so WEXITSTATUS has to take the code out of
  // it.
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("kelvra.001 is already there; give --force to replace it"), std::string::npos) << said;
  EXPECT_EQ(text(dir / "kelvra.001"), "a picture");
#endif
}

// A full disk at the end: the reason, and the old script whole.
TEST(DesktopKeyLog, AFullDiskLeavesTheOldScriptWhole) {
  const test_support::ScratchDir dir("kelvra_keylog");
  // The body reports by returning a string, "" for success, because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  const auto said = test_support::on_small_disk(dir.path(), 64 * 1024, [](const std::filesystem::path& d) -> std::string {
    std::ofstream(d / "session.txt") << "an old session";
    desktop::KeyLog log;
    std::string error;
    if (!log.open((d / "session.txt").string(), true, error)) return "not opened: " + error;
    // The disk is filled only after open() has succeeded, so the failure falls on writing the
    // script and not on opening it.
    test_support::fill_up(d);
    // Each key makes a line like "+1000000ns space", 17 bytes with its newline. 5000 of them are
    // 85,000 bytes, more than the whole 64 KiB disk. No error is looked for here; close() has to
    // report it.
    for (int i = 1; i <= 5000; ++i) log.typed(i * pc::Nanos{1'000'000}, pc::KeyStroke{0x39, ' '});
    if (log.close(error)) return "a full disk took the script";
    if (error.find("No space left on device") == std::string::npos) return "no reason: " + error;
    std::ifstream in(d / "session.txt");
    if (std::string(std::istreambuf_iterator<char>(in), {}) != "an old session") return "the old script is not whole";
    // .filler is what fill_up leaves on the disk; any other extra file would be an unfinished
    // script left behind.
    for (const auto& e : std::filesystem::directory_iterator(d))
      if (e.path().filename() != "session.txt" && e.path().filename() != ".filler") return "left beside it";
    return "";
  });
  // No value means that the small disk could not be mounted and nothing was tested, so the test is
  // skipped, not passed. This has to come before *said is read.
  if (!said) GTEST_SKIP() << "this machine lets no test mount a small file system";
  EXPECT_EQ(*said, "");
}

}  // namespace
