// `check` catches each fault it names, on the path where the fault shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "authoring/image_io.h"
#include "authoring/show_check.h"
#include "authoring/voice_file.h"
#include "format/show_files.h"
#include "pc/voice/voice_driver_image.h"

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using authoring::SoundPath;

// A good show to break one file of: small files, made quickly.
void write_good_show(const fs::path& dir) {
  // Each later test changes this folder, so every file here has to satisfy check_show; otherwise a
  // fault row could fail for a reason that is not its own.
  std::string err;
  fs::create_directories(dir);
  // An ASSERT inside the lambda leaves only the lambda: a failed write is reported and the
  // remaining files are still attempted.
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(authoring::write_file(dir / name, bytes, err)) << err;
  };
  put(format::document_file_name, {'d', 'o', 'c'});
  // A black picture: palette, then 500 runs of 128 pixels.
  std::vector<uint8_t> picture(768, 0);
  // Control byte 129 repeats the next byte 257 - 129 = 128 times, so 500 pairs give 64000 pixels
  // in 768 + 1000 = 1768 bytes, well under the 16000-byte buffer tested below.
  for (int i = 0; i < 500; ++i) picture.insert(picture.end(), {129, 0});
  for (const char* name : format::picture_file_names) put(name, picture);
  for (const char* name : format::sample_file_names)
    put(name, authoring::make_sample_file(std::vector<uint8_t>(800, 128), 8000));
  put(format::voice_driver_file_name, pc::voice::make_voice_driver_image());
}

// Each test gets its own scratch folder holding a fresh good show, so damage done by one test
// never reaches another.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_check");
    dir_ = scratch_->path();
    write_good_show(dir_);
  }
  void TearDown() override { scratch_.reset(); }

 public:
  // The fault table's lambdas are not members of the fixture and cannot call the protected read
  // and write, so these two forward to them.
  std::vector<uint8_t> read_public(const std::string& name) { return read(name); }
  void write_public(const std::string& name, const std::vector<uint8_t>& b) { write(name, b); }

 protected:

  std::vector<uint8_t> read(const std::string& name) {
    std::vector<uint8_t> b;
    std::string err;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one; after a failed read the test goes on with whatever b holds.
    EXPECT_TRUE(authoring::read_file(dir_ / name, authoring::kMostShowFileBytes, b, err)) << err;
    return b;
  }
  void write(const std::string& name, const std::vector<uint8_t>& b) {
    std::string err;
    ASSERT_TRUE(authoring::write_file(dir_ / name, b, err)) << err;
  }
  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(Check, AGoodShowPlaysEverywhere) {
  const auto r = authoring::check_show(dir_);
  EXPECT_TRUE(r.plays_everywhere());
  EXPECT_EQ(r.lines.size(), 13u);  // every file has its line
}

// Mended: a folder that cannot be listed was reported as 13 missing files.
// The child that checks it runs as nobody, since root reads any folder.
int check_as_nobody(const fs::path& dir) {
  constexpr uid_t kNobody = 65534;
  // The group goes first: once the user id is dropped, the process may no longer change its group.
  // Without root nothing is dropped, since a folder with no permissions stops its owner too.
  if (geteuid() == 0 && (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0))
    return 2;
  const auto r = authoring::check_show(dir);
  // A folder that cannot be listed must give one failing line in place of a line per file. The
  // exit codes 2, 3 and 4 tell apart a failed drop of rights, a wrong report shape and a wrong
  // text.
  if (r.lines.size() != 1 || r.lines[0].ok) return 3;
  return r.lines[0].text.find("the folder cannot be read (Permission denied)") != std::string::npos ? 0 : 4;
}

TEST_F(Check, AFolderThatCannotBeReadIsSaidToBeSo) {
  // The fast style forks at the death statement, so the child sees this very dir_ with its
  // permissions already removed, while the parent keeps its own user id.
  GTEST_FLAG_SET(death_test_style, "fast");
  fs::permissions(dir_, fs::perms::none);
  // _Exit ends the child without running destructors or exit handlers, so it cannot clean up what
  // the parent still uses.
  EXPECT_EXIT(std::_Exit(check_as_nobody(dir_)), ::testing::ExitedWithCode(0), "");
  // Access has to come back before TearDown, or a non-root user could not empty the folder.
  // EXPECT_EXIT does not return on failure, so this line is still reached.
  fs::permissions(dir_, fs::perms::owner_all);
}

TEST_F(Check, NamesMatchWithoutRegardToCase) {
  // One name goes from lower to upper case and the other from upper to lower, so folding in both
  // directions is covered.
  fs::rename(dir_ / "kelvra.003", dir_ / "KELVRA.003");
  fs::rename(dir_ / "CT-VOICE.DRV", dir_ / "ct-voice.drv");
  EXPECT_TRUE(authoring::check_show(dir_).plays_everywhere());
}

// One row of the table: apply damages the good show in place, then a single failing line must
// match file, path and says together.
struct Fault {
  const char* name;
  std::function<void(Check&, const fs::path&)> apply;
  const char* file;
  SoundPath path;
  // A part of the message, not the whole, so the wording around it can change without breaking the
  // row.
  const char* says;
};
// Rows are named, in the test list and in a failure, by their name.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// A sample file of `n` silent samples.
std::vector<uint8_t> sample(size_t n, uint32_t rate = 8000) {
  return authoring::make_sample_file(std::vector<uint8_t>(n, 128), rate);
}

class CheckFault : public Check, public ::testing::WithParamInterface<Fault> {};

TEST_P(CheckFault, IsReportedForItsFileAndPath) {
  const Fault& f = GetParam();
  f.apply(*this, dir_);
  const auto r = authoring::check_show(dir_);
  EXPECT_FALSE(r.plays_everywhere());
  // Further failing lines are allowed, as one fault may show on more than one path; all gathers
  // them so that a miss prints what was reported instead.
  bool found = false;
  std::string all;
  for (const auto& l : r.lines) {
    if (!l.ok) all += l.file + " (" + authoring::path_name(l.path) + ") " + l.text + "\n";
    if (!l.ok && l.file == f.file && l.path == f.path && l.text.find(f.says) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << "reported:\n" << all;
}

void remove(Check&, const fs::path& dir, const char* name) { fs::remove(dir / name); }

// Length rows sit just past a limit: 16001 for a 16000-byte buffer, 63001 samples for 63000, 65516
// driver bytes for 65,515. The 4 GiB size is 2 to the 32nd, which would look like 0 if cut to 32
// bits.
const Fault kFaults[] = {
    {"document missing", [](Check& c, const fs::path& d) { remove(c, d, "kelvra.doc"); }, "kelvra.doc", SoundPath::Every, "missing"},
    {"picture missing", [](Check& c, const fs::path& d) { remove(c, d, "kelvra.005"); }, "kelvra.005", SoundPath::Every, "missing"},
    {"picture larger than its buffer",
     [](Check&, const fs::path& d) {
       std::vector<uint8_t> b(768, 0);
       // These runs already make a full picture in 1768 bytes, so the file's length is its only
       // fault.
       for (int i = 0; i < 500; ++i) b.insert(b.end(), {129, 0});
       b.resize(16001, 0);  // never read, but the buffer cannot take it
       std::string e;
       authoring::write_file(d / "kelvra.000", b, e);
     },
     "kelvra.000", SoundPath::Every, "16000-byte buffer"},
    {"palette value above 63",
     [](Check& c, const fs::path&) {
       auto b = c.read_public("kelvra.001");
       // Colours take three bytes each, so this is byte 53, the last component of colour 17, set
       // one above the highest level.
       b[3 * 17 + 2] = 64;
       c.write_public("kelvra.001", b);
     },
     "kelvra.001", SoundPath::Every, "colour 17"},
    {"image ends early",
     [](Check& c, const fs::path&) {
       auto b = c.read_public("kelvra.002");
       // Dropping the last two bytes removes one whole run: 64000 - 128 = 63872 pixels remain.
       b.resize(b.size() - 2);
       c.write_public("kelvra.002", b);
     },
     "kelvra.002", SoundPath::Every, "63872 of 64000"},
    {"sample missing", [](Check& c, const fs::path& d) { remove(c, d, "kelvra.009"); }, "kelvra.009", SoundPath::Every, "missing"},
    {"two sound blocks",
     [](Check& c, const fs::path&) {
       auto b = c.read_public("kelvra.008");
       // The closing zero comes off so that the second block follows the first directly; the
       // appended bytes end with a new closing zero. The block's length, 3, covers 131, 0 and the
       // one sample, 128.
       b.pop_back();
       b.insert(b.end(), {1, 3, 0, 0, 131, 0, 128, 0});
       c.write_public("kelvra.008", b);
     },
     "kelvra.008", SoundPath::Dac, "played as sound"},
    {"packed sound data",
     [](Check& c, const fs::path&) {
       auto b = c.read_public("kelvra.00a");
       // Byte 31 follows the 26-byte header, the 4-byte block head and the rate byte; it gives the
       // packing, where 0 means plain samples.
       b[31] = 1;
       c.write_public("kelvra.00a", b);
     },
     "kelvra.00a", SoundPath::Dac, "packed"},
    {"no signature",
     [](Check& c, const fs::path&) {
       auto b = c.read_public("kelvra.008");
       b[0] = 'X';
       c.write_public("kelvra.008", b);
     },
     "kelvra.008", SoundPath::Every, "signature"},
    {"too long for the sound card buffer",
     [](Check& c, const fs::path&) { c.write_public("kelvra.009", sample(format::max_samples + 1)); },
     "kelvra.009", SoundPath::Card, "63000-byte buffer"},
    {"too long for both buffers", [](Check& c, const fs::path&) { c.write_public("kelvra.009", sample(63001)); },
     "kelvra.009", SoundPath::Dac, "63000 the buffer holds"},
    {"another rate", [](Check& c, const fs::path&) { c.write_public("kelvra.00a", sample(500, 11025)); },
     "kelvra.00a", SoundPath::Card, "Hz on the sound card"},
    {"driver missing", [](Check& c, const fs::path& d) { remove(c, d, "CT-VOICE.DRV"); }, "CT-VOICE.DRV", SoundPath::Card, "missing"},
    {"driver empty", [](Check& c, const fs::path&) { c.write_public("CT-VOICE.DRV", {}); },
     "CT-VOICE.DRV", SoundPath::Card, "empty"},
    {"picture of 4 GiB, read no further than 64 KiB",
     [](Check&, const fs::path& d) { fs::resize_file(d / "kelvra.003", uint64_t{1} << 32); },
     "kelvra.003", SoundPath::Every, "4294967296 bytes, more than the 65535 taken in"},
    {"driver too long to load", [](Check& c, const fs::path&) { c.write_public("CT-VOICE.DRV", std::vector<uint8_t>(65516, 0x90)); },
     "CT-VOICE.DRV", SoundPath::Card, "65,515"},
    {"two files with one name",
     [](Check& c, const fs::path&) { c.write_public("KELVRA.004", c.read_public("kelvra.004")); },
     "kelvra.004", SoundPath::Every, "more than one"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CheckFault, ::testing::ValuesIn(kFaults), [](const auto& info) {
  std::string n = info.param.name;
  // Test names may hold only letters, digits and underscores, and must differ, so two rows whose
  // names differ just in punctuation would clash here.
  for (auto& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
