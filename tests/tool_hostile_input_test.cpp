// kelvra-tool given what an attacker would give it: devices that never end,
// pipes, sparse files of 4 GiB, headers that claim sizes far past any
// memory. Each command answers with one line and status 1, having allocated
// nothing for the claim; the inputs are the regression inputs kept with the
// fuzz targets' seeds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::vector<std::string> err_lines;
};

// A shell command line; kelvra-tool's standard error is kept line by line.
Outcome shell(const std::string& command, const fs::path& scratch) {
  const fs::path err = scratch / "stderr.txt";
  const std::string cmd = command + " 2>'" + err.string() + "'";
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err);
  for (std::string line; std::getline(in, line);) r.err_lines.push_back(line);
  return r;
}

Outcome tool(const std::string& args, const fs::path& scratch) {
  return shell(std::string(KELVRA_TOOL_PATH) + " " + args, scratch);
}

std::string corpus(const std::string& target, const std::string& name) {
  return "'" + (fs::path(KELVRA_FUZZ_CORPUS) / target / name).string() + "'";
}

struct Hostile {
  const char* name;
  std::string args;  // OUT stands for a file in the scratch folder
  const char* says;
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class ToolHostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(ToolHostileInput, OneLineAndStatusOne) {
  const Hostile& h = GetParam();
  test_support::ScratchDir scratch("kelvra_hostile");
  std::string args = h.args;
  for (size_t at; (at = args.find("OUT")) != std::string::npos;) args.replace(at, 3, (scratch / "out").string());
  const Outcome r = tool(args, scratch.path());
  EXPECT_EQ(r.status, 1) << args;
  ASSERT_EQ(r.err_lines.size(), 1u) << args;
  EXPECT_NE(r.err_lines[0].find(h.says), std::string::npos) << r.err_lines[0];
  for (const auto& e : fs::directory_iterator(scratch.path()))
    EXPECT_EQ(e.path().filename(), "stderr.txt") << "nothing is written for a refused input";
}

const Hostile kHostile[] = {
    {"pack_picture_of_dev_zero", "pack-picture /dev/zero OUT --slot 0", "/dev/zero: a device, not a file"},
    {"unpack_picture_of_dev_zero", "unpack-picture /dev/zero OUT.png", "/dev/zero: a device, not a file"},
    {"unpack_sample_of_dev_zero", "unpack-sample /dev/zero OUT.wav", "/dev/zero: a device, not a file"},
    {"pack_sample_of_dev_zero", "pack-sample /dev/zero OUT", "/dev/zero: a device, not a file"},
    {"pack_picture_of_a_folder", "pack-picture / OUT --slot 0", "/: a folder, not a file"},
    {"pack_sample_of_a_folder", "pack-sample / OUT", "/: a folder, not a file"},
    {"key_script_of_a_folder", "run --keys @" + corpus("fuzz_key_script", ""), "a folder, not a file"},
    {"key_script_of_dev_zero", "record --keys @/dev/zero OUT.mkv", "--keys: /dev/zero: a device, not a file"},
    {"jpeg_of_65500x65500", "pack-picture " + corpus("fuzz_image_reader", "regression-jpeg-65500x65500.jpg") + " OUT --slot 0",
     "65500x65500 pixels, more than the 16384 a side"},
    {"png_of_36000x39000", "pack-picture " + corpus("fuzz_image_reader", "regression-png-36000x39000.png") + " OUT --slot 0",
     "36000x39000 pixels, more than the 16384 a side"},
    {"png_whose_size_wraps_32_bits",
     "pack-picture " + corpus("fuzz_image_reader", "regression-png-1000000x1000000-wraps-32-bits.png") + " OUT --slot 0",
     "1000000x1000000 pixels"},
    {"png_over_64_megapixels",
     "pack-picture " + corpus("fuzz_image_reader", "regression-png-16384x4097-over-64-megapixels.png") + " OUT --slot 0",
     "more than the 64 megapixels"},
    {"flac_claiming_2_to_the_36_frames",
     "pack-sample " + corpus("fuzz_sound_reader", "regression-flac-claims-2^36-frames-in-8-channels.flac") + " OUT",
     "68719476735 frames at 44100 Hz, more than the 158760000 taken in"},
    {"wav_at_2147483647_hz", "pack-sample " + corpus("fuzz_sound_reader", "regression-wav-at-2147483647-hz.wav") + " OUT",
     "2147483647 Hz, outside the 1000 to 384000 Hz taken in"},
    {"voice_file_at_4294967295_hz",
     "unpack-sample " + corpus("fuzz_voice_file", "regression-4294967295-hz-then-silence.voc") + " OUT.wav",
     "its first sound is at 4294967295 Hz, outside the 1000 to 384000 Hz a voice file can mean"},
    // 58 bytes whose silence, resampled to that rate, made 12 s and 361 MB
    // of work and then a 0-byte file.
    {"voice_file_of_58_bytes_at_4294967295_hz",
     "unpack-sample " + corpus("fuzz_voice_file", "regression-58-bytes-at-4294967295-hz.voc") + " OUT.wav",
     "its first sound is at 4294967295 Hz"},
    // A float sound packed to silence and full-scale clicks, status 0.
    {"float_wav_with_a_nan",
     "pack-sample " + corpus("fuzz_sound_reader", "regression-float-wav-with-a-nan.wav") + " OUT",
     "1 sample is NaN or infinite, the first at 0.125 s (frame 1000, channel 1)"},
    {"float_wav_with_infinities",
     "pack-sample " + corpus("fuzz_sound_reader", "regression-float-wav-with-infinities-at-44100-hz.wav") + " OUT",
     "2 samples are NaN or infinite, the first at 0.045 s (frame 2000, channel 1)"},
    {"key_script_past_a_week", "run --keys @" + corpus("fuzz_key_script", "regression-delay-a-nanosecond-past-a-week.txt"),
     "regression-delay-a-nanosecond-past-a-week.txt: the script runs past 7 days at '+1ns'"},
    {"voice_file_repeating_60000_samples_65535_times",
     "unpack-sample " + corpus("fuzz_voice_file", "regression-repeat-fffe-around-60000-samples.voc") + " OUT.wav",
     "would play for"},
    {"voice_file_of_1_kb_making_gigabytes",
     "unpack-sample " + corpus("fuzz_voice_file", "regression-1-kb-of-silences-makes-gigabytes.voc") + " OUT.wav",
     "would play for"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ToolHostileInput, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// A sound streamed through a pipe, whose header claims 4 GiB of data, is
// read for what it holds: 4000 frames.
TEST(ToolHostileStream, ASoundThroughAPipeIsReadForWhatItHolds) {
  test_support::ScratchDir scratch("kelvra_hostile");
  const Outcome r = shell("cat " + corpus("fuzz_sound_reader", "regression-wav-claims-4-GiB-of-data.wav") + " | " +
                          KELVRA_TOOL_PATH + " pack-sample /dev/stdin '" + (scratch / "out").string() + "'",
                      scratch.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("4000 samples at 8000 Hz"), std::string::npos) << r.out;
}

// check on a folder whose picture is a sparse file of 4 GiB: refused from
// its length at once, not read (it took 68 s and then 4 GiB of memory).
TEST(ToolHostileStream, CheckRefusesA4GiBFileWithoutReadingIt) {
  test_support::ScratchDir scratch("kelvra_hostile");
  const fs::path show = scratch / "show";
  fs::create_directory(show);
  std::ofstream(show / "kelvra.000").close();
  fs::resize_file(show / "kelvra.000", uint64_t{1} << 32);
  const Outcome r = tool("check '" + show.string() + "'", scratch.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("FAIL   kelvra.000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4294967296 bytes, more than the 65535 taken in"), std::string::npos) << r.out;
}

}  // namespace
