// kelvra-tool as an author meets it: no file replaced without --force,
// outputs named for their format, a new show folder, pictures turned as the
// camera held them, and unpack-picture's word on a file that is no picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/audio.h"
#include "authoring/image_io.h"
#include "authoring/show_check.h"
#include "authoring/voice_file.h"
#include "full_disk.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means the shell did not exit normally; a real exit status is 0 to 255, so the two
// cannot be mixed up.
struct Result {
  int status = -1;
  std::string err;
};

// kelvra-tool in `dir` with `args`, after the shell's `before` (a limit).
Result tool(const test_support::ScratchDir& dir, const std::string& args, const std::string& before = "") {
  const std::string cmd =
      "cd '" + dir.path().string() + "' && " + before + KELVRA_TOOL_PATH + " " + args + " 2>&1 >/dev/null";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.err.append(buf.data(), n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// Replaces whatever was there. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file before a tool starts.
void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened reads as empty, so comparing with the bytes put there earlier also
// catches a deleted file.
std::vector<uint8_t> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A black picture file, a gray 32x24 PNG and a short sample file.
void write_inputs(const test_support::ScratchDir& dir) {
  std::vector<uint8_t> picture(768, 0);
  for (int i = 0; i < 500; ++i) picture.insert(picture.end(), {129, 0});
  write(dir / "in.pic", picture);
  std::string err;
  authoring::RgbImage png{32, 24, std::vector<uint8_t>(32 * 24 * 3, 128)};
  // A fatal assertion returns from the function it stands in, which is why this helper returns
  // void and has no result to give.
  ASSERT_TRUE(authoring::save_png(dir / "in.png", png, err)) << err;
  // 800 samples at 8000 Hz last a tenth of a second.
  write(dir / "in.voc", authoring::make_sample_file(std::vector<uint8_t>(800, 128), 8000));
}

TEST(ToolSafety, NoWritingCommandReplacesAFileWithoutForce) {
  const test_support::ScratchDir dir("kelvra_safety");
  write_inputs(dir);
  struct Row {
    const char* command;  // writes "out..." in the folder
    // The file put in the way beforehand. For `make-demo` and `new` it is one file inside the
    // folder they are given, not a name on the command line.
    const char* out;
  } rows[] = {
      {"pack-picture in.png out.pic --slot 0", "out.pic"},
      {"unpack-picture in.pic out.png", "out.png"},
      {"pack-sample in.voc out.voc", "out.voc"},
      {"unpack-sample in.voc out.wav", "out.wav"},
      {"check . --sheet out.png", "out.png"},
      {"run --keys esc --trace out.jsonl", "out.jsonl"},
      {"make-demo .", "kelvra.000"},
      {"new .", "README.txt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    write(dir / r.out, mine);
    const Result refused = tool(dir, r.command);
    // The refusal must do three things at once: fail, say how to go on, and leave the four bytes
    // untouched.
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("give --force to replace it"), std::string::npos) << refused.err;
    EXPECT_EQ(read(dir / r.out), mine) << "the file is as it was";
    // The status of the forced run is not looked at; only the change in the file counts.
    tool(dir, std::string(r.command) + " --force");
    EXPECT_NE(read(dir / r.out), mine) << "--force replaces it";
    // Takes away only the named output. Anything else the forced run wrote stays in the folder,
    // which the following rows share.
    fs::remove(dir / r.out);
  }
}

// Tests the refusal alone; no forced recording is made.
TEST(ToolSafety, RecordReplacesNoVideoWithoutForce) {
  const test_support::ScratchDir dir("kelvra_safety");
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  write(dir / "out.mkv", mine);
  const Result r = tool(dir, "record --keys esc out.mkv");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("give --force to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(read(dir / "out.mkv"), mine);
}

// The web page, as one file or as a site: nothing of the person's replaced
// without --force; with it, the page is written and a show that was in the
// site goes, under whatever spelling it had.
TEST(ToolSafety, WebReplacesNothingWithoutForce) {
  if (!fs::exists(fs::path(KELVRA_TOOL_PATH).parent_path() / "share" / "kelvra" / "web" / "kelvra.wasm"))
    GTEST_SKIP() << "the web page was not built (no emscripten)";
  const test_support::ScratchDir dir("kelvra_safety");
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  write(dir / "page.html", mine);
  Result r = tool(dir, "web --single-file page.html");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("give --force to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(read(dir / "page.html"), mine);
  EXPECT_EQ(tool(dir, "web --single-file page.html --force").status, 0);
  EXPECT_NE(read(dir / "page.html"), mine);

  fs::create_directories(dir / "site" / "show");
  write(dir / "site" / "index.html", mine);
  write(dir / "site" / "show" / "KELVRA.000", mine);
  r = tool(dir, "web site");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("is not empty; give --force to write the page into it"), std::string::npos) << r.err;
  EXPECT_EQ(read(dir / "site" / "index.html"), mine);
  EXPECT_EQ(read(dir / "site" / "show" / "KELVRA.000"), mine);
  EXPECT_EQ(tool(dir, "web site --force").status, 0);
  EXPECT_NE(read(dir / "site" / "index.html"), mine);
  EXPECT_FALSE(fs::exists(dir / "site" / "show" / "KELVRA.000"));
  EXPECT_TRUE(fs::exists(dir / "site" / "show" / "kelvra.000"));
}

TEST(ToolSafety, OutputsAreNamedForTheirFormat) {
  const test_support::ScratchDir dir("kelvra_safety");
  write_inputs(dir);
  for (const char* command : {"unpack-picture in.pic out.jpg", "unpack-sample in.voc out.mp3", "check . --sheet s.jpg",
                              "run --keys esc --wav out.flac", "run --keys esc --shot-at 1s:shot.jpg"}) {
    const Result r = tool(dir, command);
    EXPECT_EQ(r.status, 1) << command;
    // Matches only the tail of the message, so the test does not pin down which format each
    // command names.
    EXPECT_NE(r.err.find(" only; name the file ..."), std::string::npos) << command << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.jpg"));
}

TEST(ToolSafety, NewMakesAFolderThatNeedsOnlyPicturesAndSamples) {
  const test_support::ScratchDir dir("kelvra_safety");
  ASSERT_EQ(tool(dir, "new 'my show'").status, 0);
  const auto report = authoring::check_show(dir / "my show");
  for (const auto& line : report.lines) {
    // `rfind` with position 0 asks whether the name starts with the prefix. A line that is not ok
    // passes only if it is about such a file and says exactly "missing"; any other complaint about
    // the new folder fails.
    const bool expected_missing = line.file.rfind("kelvra.00", 0) == 0 && line.text == "missing";
    EXPECT_TRUE(line.ok || expected_missing) << line.file << ": " << line.text;
  }
  const std::vector<uint8_t> readme = read(dir / "my show" / "README.txt");
  const std::string text(readme.begin(), readme.end());
  // The spacing is part of what is matched, so a change to the README's column layout fails here
  // too.
  EXPECT_NE(text.find("slot 7  kelvra.007   52000 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("D/A path:    0 0 0 1 1 0 0 0 2 2"), std::string::npos) << text;
  EXPECT_NE(text.find("sound card:  0 0 1 1 0 0 0 2 2, then"), std::string::npos) << text;
}

TEST(ToolSafety, UnpackPictureSaysWhenAFileWouldNotPlay) {
  const test_support::ScratchDir dir("kelvra_safety");
  write_inputs(dir);
  const Result sample = tool(dir, "unpack-picture in.voc sample.png");
  // sample.png did not exist before, so this failure comes from the content of in.voc and not from
  // a file in the way.
  EXPECT_EQ(sample.status, 1);
  EXPECT_NE(sample.err.find("a sample (voice) file, not a picture"), std::string::npos) << sample.err;
  EXPECT_TRUE(fs::exists(dir / "sample.png")) << "what the show would show is still written";
  // The same input now gives 0: --force both replaces the picture written above and lets the
  // command succeed in spite of its content.
  EXPECT_EQ(tool(dir, "unpack-picture in.voc sample.png --force").status, 0);
  // The black picture fits slot 0 but is longer than nothing; a slot's
  // buffer decides.
  EXPECT_EQ(tool(dir, "unpack-picture in.pic black.png --slot 0").status, 0);
}

TEST(ExifOrientation, ReadAndAppliedAsTheCameraHeldIt) {
  // A TIFF block with one entry, Orientation, in either byte order.
  auto app1 = [](bool big, uint16_t value) {
    // The six bytes of the Exif prefix come before the TIFF header, and offsets inside the block
    // count from after them.
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint16_t v) {
      if (big) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
      else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    // The order of the halves follows the byte order as well: 8 becomes 00 00 00 08 in big-endian
    // and 08 00 00 00 in little-endian.
    auto put32 = [&](uint32_t v) {
      put16(static_cast<uint16_t>(big ? v >> 16 : v));
      put16(static_cast<uint16_t>(big ? v : v >> 16));
    };
    b.insert(b.end(), big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    // The TIFF mark 42, the offset 8 of the first directory, which follows the 8-byte header
    // directly, and its count of one entry.
    put16(42), put32(8), put16(1);
    // Tag, type SHORT, count 1, then the value. A short sits in the first two of the four value
    // bytes, so it is padded behind; put32 would misplace it in big-endian.
    put16(0x0112), put16(3), put32(1), put16(value), put16(0);
    put32(0);
    return b;
  };
  EXPECT_EQ(authoring::exif_orientation(app1(true, 6)), 6);
  EXPECT_EQ(authoring::exif_orientation(app1(false, 8)), 8);
  EXPECT_EQ(authoring::exif_orientation(app1(false, 9)), 1) << "not an orientation";
  EXPECT_EQ(authoring::exif_orientation({}), 1);
  auto broken = app1(true, 3);
  // 6 bytes of prefix, 8 of header and 2 of entry count make 16, so the directory promises an
  // entry that is not there.
  broken.resize(16);
  EXPECT_EQ(authoring::exif_orientation(broken), 1) << "cut short";

  // A 3x2 picture whose pixels are numbered 0..5, row by row.
  authoring::RgbImage in{3, 2, {}};
  // All three channels carry the pixel's number, so reading the first one back is enough to tell
  // where it went.
  for (uint8_t i = 0; i < 6; ++i) in.rgb.insert(in.rgb.end(), {i, i, i});
  struct Row {
    int orientation;
    // Orientations 5 to 8 swap the sides, so the 3x2 picture comes out 2 wide.
    int width;
    std::vector<uint8_t> shown;  // the pixel numbers, row by row
  } rows[] = {
      {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}},
      {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}},
      {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
  };
  for (const Row& r : rows) {
    // With orientation 6 the rows 0 1 2 and 3 4 5 turn a quarter clockwise into 3 0, 4 1 and 5 2.
    const authoring::RgbImage out = authoring::oriented(in, r.orientation);
    EXPECT_EQ(out.width, r.width) << r.orientation;
    std::vector<uint8_t> shown;
    for (size_t i = 0; i < out.rgb.size(); i += 3) shown.push_back(out.rgb[i]);
    EXPECT_EQ(shown, r.shown) << "orientation " << r.orientation;
  }
}

}  // namespace

namespace {

// A command line with {D} standing for the small file system's folder.
std::string on(const std::string& command, const fs::path& d) {
  std::string line = command;
  for (size_t at; (at = line.find("{D}")) != std::string::npos;) line.replace(at, 3, d.string());
  return line;
}

}  // namespace

// Every writing command on a disk that is full (or a folder that is read
// only): the status is 1, the message names the system's reason, the file
// that was there is whole, and nothing is left beside it. Before, small
// files came out empty with status 0, --force left a 4,096-byte fragment,
// failed packs left 0-byte files, and make-demo rendered every picture
// before it found it could not write (here it has a second of processor
// time, a tenth of what rendering takes).
TEST(ToolSafety, AFullDiskLeavesEveryOldFileWholeAndNamesTheReason) {
  const test_support::ScratchDir dir("kelvra_full");
  write_inputs(dir);
  std::string err;
  ASSERT_TRUE(authoring::write_wav16(dir / "in.wav", std::vector<int16_t>(4000, 1000), 1, 8000, err)) << err;
  fs::create_directory(dir / "show");
  write(dir / "show" / "kelvra.doc", {'d', 'o', 'c'});
  fs::create_directory(dir / "small");
  struct Row {
    const char* name;
    const char* command;
    std::vector<std::string> old_files;  // in the small folder, each holding its own name
    bool read_only;
    const char* reason;
    const char* before = "";  // the shell's limit on the command
  };
  const char* kFull = "No space left on device";
  const Row rows[] = {
      {"pack-picture --force", "pack-picture in.png {D}/out.pic --slot 0 --force", {"out.pic"}, false, kFull},
      {"pack-sample --force", "pack-sample in.wav {D}/out.voc --force", {"out.voc"}, false, kFull},
      {"unpack-picture --force", "unpack-picture in.pic {D}/out.png --force", {"out.png"}, false, kFull},
      {"unpack-sample --force", "unpack-sample in.voc {D}/out.wav --force", {"out.wav"}, false, kFull},
      {"check --sheet --force", "check show --sheet {D}/sheet.png --force", {"sheet.png"}, false, kFull},
      {"run --trace", "run --dir show --keys '5 +1s esc' --trace {D}/out.jsonl --force", {"out.jsonl"}, false, kFull},
      {"run --wav", "run --dir show --keys '5 +1s esc' --wav {D}/out.wav --force", {"out.wav"}, false, kFull},
      {"run --shot-on-key", "run --dir show --keys '5 +1s esc' --shot-on-key 1:{D}/shot.png --force", {"shot.png"},
       false, kFull},
      {"new --force", "new {D}/mine --force", {"mine/kelvra.doc", "mine/README.txt"}, false, kFull},
      {"make-demo --force", "make-demo {D}/demo --force", {"demo/kelvra.000", "demo/CT-VOICE.DRV"}, false, kFull},
      // A second of processor time: failing takes milliseconds, making the
      // demo's pictures first some seconds.
      {"make-demo into a read-only folder, before any picture is made", "make-demo {D}/demo --force", {"demo/x"}, true,
       "Read-only file system", "ulimit -t 1; "},
      {"pack-sample into a read-only folder", "pack-sample in.wav {D}/out.voc", {}, true, "Read-only file system"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto said = test_support::on_small_disk(dir / "small", 128 * 1024, [&](const fs::path& d) -> std::string {
      for (const std::string& name : r.old_files) {
        fs::create_directories((d / name).parent_path());
        std::ofstream(d / name) << name;
      }
      if (r.read_only ? !test_support::make_read_only(d) : (test_support::fill_up(d), false))
        return "cannot make the folder read-only";
      const Result got = tool(dir, on(r.command, d), r.before);
      std::string wrong;
      if (got.status != 1) wrong += "status " + std::to_string(got.status) + "; ";
      if (got.err.find(r.reason) == std::string::npos) wrong += "the reason is not named: " + got.err + "; ";
      for (const std::string& name : r.old_files) {
        const std::vector<uint8_t> now = read(d / name);
        if (std::string(now.begin(), now.end()) != name) wrong += name + " is not as it was; ";
      }
      for (const auto& e : fs::recursive_directory_iterator(d)) {
        const std::string name = fs::relative(e.path(), d).string();
        const bool known = name == ".filler" || e.is_directory() ||
                           std::find(r.old_files.begin(), r.old_files.end(), name) != r.old_files.end();
        if (!known) wrong += "left beside: " + name + "; ";
      }
      return wrong;
    });
    if (!said) GTEST_SKIP() << "this machine lets no test mount a small file system";
    EXPECT_EQ(*said, "");
  }
}
