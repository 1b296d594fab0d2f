/*
 * Makes a show folder out of computed pictures and tones, plays it on a PC with a virtual clock,
 * and boils the run down to one line of text. The files come from fixed formulas, so a row gets
 * the same input each time. write_show fills the folder first; record_of then ties trace, console
 * and mixer to the machine, queues the screen shots and keys, and runs the program. Only after the
 * run are the trace text and the sound's totals read and the record put together.
 */
#include "golden_runs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "hosts/headless/run.h"
#include "hosts/keys/key_script.h"
#include "pc/audio/mixer.h"
#include "pc/display.h"
#include "pc/host_view.h"
#include "pc/program.h"
#include "pc/trace.h"
#include "pc/voice/voice_driver_image.h"
#include "show/show.h"
#include "show_files.h"

namespace golden {

// Passing an earlier result as h carries the hash on, so data hashed in pieces gives the same
// value as in one go. With no bytes h comes back unchanged.
uint64_t fnv1a(const void* data, size_t bytes, uint64_t h) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string hex(uint64_t v) {
  // Sixteen digits and the terminating null; leading zeros are kept, so 0x1F ends in 001f.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

namespace {

// The mixer's frames, hashed as they come: every frame of a run, bit for bit.
class SoundHash final : public pc::audio::FrameSink {
 public:
  void frames(const int16_t* data, size_t count) override {
    hash_ = fnv1a(data, count * sizeof(int16_t), hash_);
    count_ += count;
  }
  uint64_t hash() const { return hash_; }
  size_t count() const { return count_; }

 private:
  // The same start value as fnv1a's default, so a run without sound leaves it as it is, with a
  // count of 0.
  uint64_t hash_ = 0xCBF29CE484222325ull;
  size_t count_ = 0;
};

// Pictures with every colour in use and changing: a diagonal gradient over
// all 256 indices, a palette of smooth ramps that differ per picture.
std::vector<uint8_t> gradient_picture(int n) {
  format::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    // The % 64 keeps each component within 0 to 63. Red climbs n + 1 steps per index, so picture 1
    // at index 40 has 80 % 64 = 16.
    palette[i * 3 + 0] = static_cast<uint8_t>((i * (n + 1)) % 64);
    palette[i * 3 + 1] = static_cast<uint8_t>((i / 4 + n * 7) % 64);
    palette[i * 3 + 2] = static_cast<uint8_t>(63 - (i + n * 3) % 64);
  }
  std::vector<uint8_t> stream;
  // Fifteen runs of 20 and 20 literals make 320 pixels a row, in 51 bytes of stream.
  for (int y = 0; y < 200; ++y) {
    // Each row: runs of 20 pixels of rising colours, then literals.
    for (int x = 0; x < 300; x += 20) {
      stream.push_back(static_cast<uint8_t>(256 - 19));  // a run of 20
      stream.push_back(static_cast<uint8_t>((x / 20 + y + n * 11) & 0xFF));
    }
    stream.push_back(19);  // 20 literals
    for (int i = 0; i < 20; ++i) stream.push_back(static_cast<uint8_t>((y * 3 + i * 5 + n) & 0xFF));
  }
  return show_test::picture_file(palette, stream);
}

// A square wave around 128: period 16 and depth 60 give eight samples of 188, then eight of 68. A
// depth above 127 would not fit the byte.
std::vector<uint8_t> tone(size_t n, int period, int depth) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(128 + ((static_cast<int>(i) % period) < period / 2 ? depth : -depth));
  return s;
}

void write(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Built on the first call and kept, so the reference stays valid. A row's name is also the key of
// its stored record, so a renamed row no longer finds it.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
        Row{"silent", "5 +9s space +9s space +9s esc", true, true, {"0.5s", "3s", "8s", "12s", "27.5s"}},
        Row{"dac_278", "2 +9s space +9s esc", true, true, {"2s", "8s", "14s", "20s"}},
        Row{"dac_3bc_keys_early", "4 space space +20s esc", true, true, {"1s", "10s", "21s"}},
        Row{"sound_card", "1 +9s space +9s space +9s esc", true, true, {"3s", "8s", "19s", "30s"}},
        Row{"no_sound_card", "1", true, false, {}},
        Row{"menu_escape", "+0.5s esc", true, true, {"0.2s"}},
        Row{"no_document", "", false, true, {}},
        Row{"ctrl_c_while_fading", "3 +6s space +1s ctrl-c", true, true, {"6.5s"}},
        Row{"script_runs_out", "2 +9s space", true, true, {"9.5s", "15s"}}};
  return all;
}

// Only the document depends on the row; the driver image is written even for a row without a sound
// card.
void write_show(const std::filesystem::path& dir, const Row& row) {
  if (row.with_doc) write(dir, "kelvra.doc", {'d', 'o', 'c'});
  for (int i = 0; i < 8; ++i) write(dir, "kelvra.00" + std::to_string(i), gradient_picture(i));
  write(dir, "kelvra.008", show_test::sample_file(tone(900, 16, 60)));
  write(dir, "kelvra.009", show_test::sample_file(tone(700, 10, 90)));
  write(dir, "kelvra.00a", show_test::sample_file(tone(500, 40, 120)));
  write(dir, "CT-VOICE.DRV", pc::voice::make_voice_driver_image());
}

std::string record_of(const Row& row, const std::filesystem::path& dir, std::string* trace_out) {
  pc::MachineConfig config;
  config.dir = dir.string();
  config.sound_card_present = row.sound_card;
  char* trace_text = nullptr;
  size_t trace_size = 0;
  // open_memstream brings the pointer and size up to date only when the stream is flushed or
  // closed, so neither may be read while the trace is still in use.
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

  // Sized before the run so that each callback fills its own slot; a shot the run never reaches
  // leaves its slot empty.
  std::vector<std::string> frames(row.shots.size());
  for (size_t i = 0; i < row.shots.size(); ++i) {
    const auto at = keys::parse_duration(row.shots[i]);
    if (!at) return std::string("error: not a time: ") + row.shots[i];
    // i is captured by value because the callback runs after this loop has ended.
    m.call_at(*at, [&, i](pc::Nanos) {
      const media::RgbImage image = pc::render_display(m.snapshot());
      frames[i] = hex(fnv1a(image.rgb.data(), image.rgb.size()));
    });
  }
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  if (!keys::parse_key_script(row.keys, keys, error)) return "error: " + error;
  m.schedule_keys(keys, 0, headless::kScriptRanOut);
  const pc::RunOutcome outcome = m.run(show::program());
  mixer.finish(m.now());
  // And the screen the run leaves behind.
  const media::RgbImage last = pc::render_display(m.snapshot());
  // Added after the timed shots, so its index is row.shots.size(), by which the test's report
  // knows the last screen.
  frames.push_back(hex(fnv1a(last.rgb.data(), last.rgb.size())));

  trace.reset();
  const std::string text(trace_text, trace_size);
  // The buffer was allocated by open_memstream and is the caller's to free, here once its text is
  // copied.
  std::free(trace_text);

  std::string record = "status=" + std::to_string(outcome.status) + " console=" +
                       hex(fnv1a(console.data(), console.size())) + " trace=" + hex(fnv1a(text.data(), text.size())) +
                       " frames=";
  // "none" holds the place of an empty slot, so later hashes still line up with their shots.
  for (size_t i = 0; i < frames.size(); ++i) record += (i ? "," : "") + (frames[i].empty() ? "none" : frames[i]);
  record += " sound=" + std::to_string(sound.count()) + ":" + hex(sound.hash());
  // Reached only when the run took place; after an "error: " return the caller's string is
  // untouched.
  if (trace_out) *trace_out = text;
  return record;
}

}  // namespace golden
