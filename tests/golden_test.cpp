// Golden runs: whole shows on the virtual clock, each compared with a stored
// record of its trace, of chosen frames and of the PC's sound as the mixer
// makes it, so that a change which alters every run alike still shows. `scripts/update-golden.sh` rewrites the record
// on purpose and prints what changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/audio/mixer.h"
#include "pc/display.h"
#include "hosts/headless/run.h"
#include "hosts/keys/key_script.h"
#include "pc/program.h"
#include "show/show.h"
#include "pc/host_view.h"
#include "pc/trace.h"
#include "pc/voice/voice_driver_image.h"
#include "show_fixture.h"

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Each row of the table at the end becomes one run: the test writes the show's files to a scratch
// directory, schedules screen shots and keys, runs the machine, and condenses status, console,
// trace, screens and sound into a one-line record. That line is compared with the row's entry in
// runs.txt, or stored there when KELVRA_UPDATE_GOLDEN is set and not empty. All the hashes come
// from fnv1a, whose last argument lets a hash continue over several calls, so changing it or the
// record's layout makes the stored lines stale.
uint64_t fnv1a(const void* data, size_t bytes, uint64_t h = 0xCBF29CE484222325ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// The mixer's frames, hashed as they come: every frame of a run, bit for bit.
class SoundHash final : public pc::audio::FrameSink {
 public:
  void frames(const int16_t* data, size_t count) override {
    // Starting from the hash so far makes the result independent of how the sound is cut up: 3
    // samples and then 5 hash like 8 at once.
    hash_ = fnv1a(data, count * sizeof(int16_t), hash_);
    count_ += count;
  }
  uint64_t hash() const { return hash_; }
  size_t count() const { return count_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
  size_t count_ = 0;
};

std::string hex(uint64_t v) {
  // Sixteen digits and the terminating zero; the padding keeps every hash the same width.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// Pictures with every colour in use and changing: a diagonal gradient over
// all 256 indices, a palette of smooth ramps that differ per picture.
std::vector<uint8_t> gradient_picture(int n) {
  format::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    // The remainders keep each component within 0 to 63, the range of a VGA DAC. Picture 0 gives
    // colour 100 the values 36, 25, 27.
    palette[i * 3 + 0] = static_cast<uint8_t>((i * (n + 1)) % 64);
    palette[i * 3 + 1] = static_cast<uint8_t>((i / 4 + n * 7) % 64);
    palette[i * 3 + 2] = static_cast<uint8_t>(63 - (i + n * 3) % 64);
  }
  std::vector<uint8_t> stream;
  for (int y = 0; y < 200; ++y) {
    // Each row: runs of 20 pixels of rising colours, then literals.
    for (int x = 0; x < 300; x += 20) {
      // The byte 237 repeats the next one 257 - 237 = 20 times, while 19 announces 19 + 1 literal
      // bytes. Fifteen runs and the literals make 300 + 20 = 320 pixels a row.
      stream.push_back(static_cast<uint8_t>(256 - 19));  // a run of 20
      stream.push_back(static_cast<uint8_t>((x / 20 + y + n * 11) & 0xFF));
    }
    stream.push_back(19);  // 20 literals
    for (int i = 0; i < 20; ++i) stream.push_back(static_cast<uint8_t>((y * 3 + i * 5 + n) & 0xFF));
  }
  return show_test::picture_file(palette, stream);
}

// A square wave around the 8-bit midpoint 128. Period 16 and depth 60 give eight samples of 188,
// then eight of 68. A depth above 127 would wrap round.
std::vector<uint8_t> tone(size_t n, int period, int depth) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(128 + ((static_cast<int>(i) % period) < period / 2 ? depth : -depth));
  return s;
}

struct GoldenRow {
  // Also the key in runs.txt and part of the test's name, so it must be unique and hold no space.
  const char* name;
  const char* keys;
  bool with_doc;
  bool sound_card;
  std::vector<const char*> shots;  // times, as key scripts write them; the last screen is always taken
};

std::string row_name(const ::testing::TestParamInfo<GoldenRow>& info) { return info.param.name; }
void PrintTo(const GoldenRow& row, std::ostream* os) { *os << row.name << ": \"" << row.keys << '"'; }

class GoldenRun : public ::testing::TestWithParam<GoldenRow> {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_golden");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // show can open it.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

// The stored record: one line per row, "name status=S console=H trace=H frames=H1,H2,... sound=N:H".
fs::path golden_file() { return fs::path(KELVRA_GOLDEN_DIR) / "runs.txt"; }

// A file that cannot be opened gives an empty map, so a first update can start from nothing. If a
// name occurs twice, the later line wins.
std::map<std::string, std::string> read_golden() {
  std::map<std::string, std::string> rows;
  std::ifstream in(golden_file());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    rows[line.substr(0, space)] = line.substr(space + 1);
  }
  return rows;
}

// Merges one row into the file and rewrites it whole. Rows that no longer have a test stay, and
// the map's sorting keeps the order of lines independent of the order of tests.
void write_golden_row(const std::string& name, const std::string& record) {
  auto rows = read_golden();
  const auto before = rows.find(name);
  if (before == rows.end()) std::printf("golden: %s added: %s\n", name.c_str(), record.c_str());
  else if (before->second != record)
    std::printf("golden: %s changed:\n  was %s\n  now %s\n", name.c_str(), before->second.c_str(), record.c_str());
  // Comes after the printing, because `before` points at the very string this replaces.
  rows[name] = record;
  // Opening empties the file, so the old rows must have been read by now.
  std::ofstream out(golden_file());
  out << "# Golden runs of tests/golden_test.cpp: the trace's hash, the hashes of\n"
         "# chosen frames (FNV-1a 64 of the RGB image) and the sound's frame count and\n"
         "# hash (48 kHz 16-bit). Rewrite with scripts/update-golden.sh.\n";
  for (const auto& [n, r] : rows) out << n << ' ' << r << '\n';
}

TEST_P(GoldenRun, MatchesTheStoredRecord) {
  const GoldenRow& row = GetParam();
  if (row.with_doc) write("kelvra.doc", {'d', 'o', 'c'});
  // Pictures take the extensions 000 to 007, and the three sounds follow as 008, 009 and 00a.
  for (int i = 0; i < 8; ++i) write("kelvra.00" + std::to_string(i), gradient_picture(i));
  write("kelvra.008", show_test::sample_file(tone(900, 16, 60)));
  write("kelvra.009", show_test::sample_file(tone(700, 10, 90)));
  write("kelvra.00a", show_test::sample_file(tone(500, 40, 120)));
  write("CT-VOICE.DRV", pc::voice::make_voice_driver_image());

  pc::MachineConfig config;
  config.dir = dir_.string();
  config.sound_card_present = row.sound_card;
  char* trace_text = nullptr;
  size_t trace_size = 0;
  std::FILE* stream = open_memstream(&trace_text, &trace_size);
  auto trace = std::make_unique<pc::Trace>(stream);
  std::string console;
  SoundHash sound;
  pc::audio::Mixer mixer(sound);
  pc::Hooks hooks;
  hooks.trace = trace.get();
  hooks.audio = &mixer;
  hooks.console = [&](const char* text, size_t n) { console.append(text, n); };
  pc::VirtualClock clock;
  pc::Pc m(config, clock, hooks);

  // Sized in advance so that each callback fills its own slot. A slot stays empty when the run
  // ends before its time.
  std::vector<std::string> frames(row.shots.size());
  for (size_t i = 0; i < row.shots.size(); ++i) {
    const auto at = keys::parse_duration(row.shots[i]);
    ASSERT_TRUE(at) << row.shots[i];
    // Shots and keys are scheduled before m.run, which hands control back only with the outcome.
    // The index is captured by value, as the loop moves on before the callback runs.
    m.call_at(*at, [&, i](pc::Nanos) {
      const media::RgbImage image = pc::render_display(m.snapshot());
      frames[i] = hex(fnv1a(image.rgb.data(), image.rgb.size()));
    });
  }
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(keys::parse_key_script(row.keys, keys, error)) << error;
  m.schedule_keys(keys, 0, headless::kScriptRanOut);
  const pc::RunOutcome outcome = m.run(show::program());
  // Must precede the reading of the sound's count and hash, so that any frames still handed over
  // here are counted.
  mixer.finish(m.now());
  // And the screen the run leaves behind.
  const media::RgbImage last = pc::render_display(m.snapshot());
  frames.push_back(hex(fnv1a(last.rgb.data(), last.rgb.size())));

  // open_memstream settles its pointer and size only when the stream is flushed or closed, so the
  // trace is let go before they are read.
  trace.reset();
  const std::string text(trace_text, trace_size);
  // The buffer is the caller's to free, and `text` already holds a copy.
  std::free(trace_text);

  std::string record = "status=" + std::to_string(outcome.status) + " console=" +
                       hex(fnv1a(console.data(), console.size())) + " trace=" + hex(fnv1a(text.data(), text.size())) +
                       " frames=";
  // The list has one entry more than the row has shots, the last being the final screen. A single
  // shot that was never reached gives "none" and then one hash.
  for (size_t i = 0; i < frames.size(); ++i) record += (i ? "," : "") + (frames[i].empty() ? "none" : frames[i]);
  record += " sound=" + std::to_string(sound.count()) + ":" + hex(sound.hash());

  // Any value that is not empty counts, even "0". The test then stores the record and passes
  // without comparing.
  if (const char* update = std::getenv("KELVRA_UPDATE_GOLDEN"); update && *update) {
    write_golden_row(row.name, record);
    return;
  }
  const auto rows = read_golden();
  const auto stored = rows.find(row.name);
  ASSERT_NE(stored, rows.end()) << "no stored record for " << row.name << "; run scripts/update-golden.sh";
  EXPECT_EQ(stored->second, record) << "the run differs from its stored record; if the change is meant, "
                                       "run scripts/update-golden.sh";
}

// A new row fails until an update run has stored its record. Rows with an empty shot list still
// record the final screen.
INSTANTIATE_TEST_SUITE_P(
    Shows, GoldenRun,
    ::testing::Values(
        GoldenRow{"silent", "5 +9s space +9s space +9s esc", true, true, {"0.5s", "3s", "8s", "12s", "27.5s"}},
        GoldenRow{"dac_278", "2 +9s space +9s esc", true, true, {"2s", "8s", "14s", "20s"}},
        GoldenRow{"dac_3bc_keys_early", "4 space space +20s esc", true, true, {"1s", "10s", "21s"}},
        GoldenRow{"sound_card", "1 +9s space +9s space +9s esc", true, true, {"3s", "8s", "19s", "30s"}},
        GoldenRow{"no_sound_card", "1", true, false, {}},
        GoldenRow{"menu_escape", "+0.5s esc", true, true, {"0.2s"}},
        GoldenRow{"no_document", "", false, true, {}},
        GoldenRow{"ctrl_c_while_fading", "3 +6s space +1s ctrl-c", true, true, {"6.5s"}},
        GoldenRow{"script_runs_out", "2 +9s space", true, true, {"9.5s", "15s"}}),
    row_name);

}  // namespace
