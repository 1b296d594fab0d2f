// Golden runs: whole shows on the virtual clock, each compared with a stored
// record of its trace, of chosen frames and of the PC's sound as the mixer
// makes it, so that a change which alters every run alike still shows. `scripts/update-golden.sh` rewrites the record
// on purpose and prints what changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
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
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// Pictures with every colour in use and changing: a diagonal gradient over
// all 256 indices, a palette of smooth ramps that differ per picture.
std::vector<uint8_t> gradient_picture(int n) {
  format::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i * 3 + 0] = static_cast<uint8_t>((i * (n + 1)) % 64);
    palette[i * 3 + 1] = static_cast<uint8_t>((i / 4 + n * 7) % 64);
    palette[i * 3 + 2] = static_cast<uint8_t>(63 - (i + n * 3) % 64);
  }
  std::vector<uint8_t> stream;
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

std::vector<uint8_t> tone(size_t n, int period, int depth) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(128 + ((static_cast<int>(i) % period) < period / 2 ? depth : -depth));
  return s;
}

struct GoldenRow {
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
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

// The stored record: one line per row, "name status=S console=H trace=H frames=H1,H2,... sound=N:H".
fs::path golden_file() { return fs::path(KELVRA_GOLDEN_DIR) / "runs.txt"; }
// Beside it, for each row, a hash of each frame's part of the trace: read only
// when a run differs, to say where its trace first differs.
fs::path trace_frames_file() { return fs::path(KELVRA_GOLDEN_DIR) / "trace_frames.txt"; }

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

// One frame's part of a trace: from its retrace event up to the next (the
// first part is what comes before the first retrace).
struct TraceFrame {
  int64_t frame = -1;  // -1: before the first retrace
  size_t first_line = 0;  // counted from 1
  size_t lines = 0;
  std::string_view first;
  uint32_t hash = 0;
};

int64_t retrace_frame(std::string_view line) {
  constexpr std::string_view kRetrace = "\"ev\":\"retrace\",\"frame\":";
  const auto at = line.find(kRetrace);
  return at == std::string_view::npos ? -1 : std::strtoll(line.data() + at + kRetrace.size(), nullptr, 10);
}

std::vector<TraceFrame> trace_frames(std::string_view text) {
  std::vector<TraceFrame> parts(1);
  uint64_t h = 0xCBF29CE484222325ull;
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    ++number;
    if (const int64_t frame = retrace_frame(line); frame >= 0) {
      parts.back().hash = static_cast<uint32_t>(h);
      parts.push_back(TraceFrame{frame, number, 0, {}, 0});
      h = 0xCBF29CE484222325ull;
    }
    TraceFrame& part = parts.back();
    if (part.lines++ == 0) part.first = line, part.first_line = number;
    h = fnv1a(line.data(), line.size(), h);
    at = end + 1;
  }
  parts.back().hash = static_cast<uint32_t>(h);
  return parts;
}

// The stored frame hashes: "name first-part h h h ...", sixteen parts a line.
std::map<std::string, std::vector<uint32_t>> read_trace_frames() {
  std::map<std::string, std::vector<uint32_t>> rows;
  std::ifstream in(trace_frames_file());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    size_t first = 0;
    fields >> name >> first;
    std::vector<uint32_t>& hashes = rows[name];
    hashes.resize(first);
    for (std::string h; fields >> h;) hashes.push_back(static_cast<uint32_t>(std::stoul(h, nullptr, 16)));
  }
  return rows;
}

void write_trace_frames(const std::string& name, const std::vector<TraceFrame>& parts) {
  auto rows = read_trace_frames();
  std::vector<uint32_t>& hashes = rows[name];
  hashes.clear();
  for (const TraceFrame& part : parts) hashes.push_back(part.hash);
  std::ofstream out(trace_frames_file());
  out << "# For each golden run of tests/golden_test.cpp, the hash (FNV-1a 64, its low\n"
         "# 32 bits) of each frame's trace lines, from the frame's retrace event to the\n"
         "# next; the first is of the lines before the first retrace. Each line: the run,\n"
         "# the number of the part it begins with, sixteen hashes. Read only when a run\n"
         "# differs from runs.txt, to say where. Rewrite with scripts/update-golden.sh.\n";
  for (const auto& [n, h] : rows)
    for (size_t i = 0; i < h.size(); i += 16) {
      out << n << ' ' << i;
      for (size_t j = i; j < std::min(h.size(), i + 16); ++j) out << ' ' << hex(h[j]).substr(8);
      out << '\n';
    }
}

void write_golden_row(const std::string& name, const std::string& record, const std::vector<TraceFrame>& parts) {
  auto rows = read_golden();
  const auto before = rows.find(name);
  if (before == rows.end()) std::printf("golden: %s added: %s\n", name.c_str(), record.c_str());
  else if (before->second != record)
    std::printf("golden: %s changed:\n  was %s\n  now %s\n", name.c_str(), before->second.c_str(), record.c_str());
  rows[name] = record;
  std::ofstream out(golden_file());
  out << "# Golden runs of tests/golden_test.cpp: the trace's hash, the hashes of\n"
         "# chosen frames (FNV-1a 64 of the RGB image) and the sound's frame count and\n"
         "# hash (48 kHz 16-bit). Rewrite with scripts/update-golden.sh.\n";
  for (const auto& [n, r] : rows) out << n << ' ' << r << '\n';
  write_trace_frames(name, parts);
}

// A record's fields by name: "status", "console", "trace", "frames", "sound".
std::map<std::string, std::string> record_fields(const std::string& record) {
  std::map<std::string, std::string> fields;
  std::istringstream in(record);
  for (std::string field; in >> field;) {
    const auto eq = field.find('=');
    fields[field.substr(0, eq)] = eq == std::string::npos ? "" : field.substr(eq + 1);
  }
  return fields;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

// The time field of a trace line.
std::string line_time(std::string_view line) {
  const auto at = line.find("\"t\":");
  return at == std::string_view::npos ? "?" : std::to_string(std::strtoll(line.data() + at + 4, nullptr, 10));
}

// Where the trace first differs from the stored one: the frame, and the lines
// of it in this run's trace, which is kept in `kept` to be read.
std::string first_trace_difference(const std::string& name, const std::vector<TraceFrame>& parts,
                                   const fs::path& kept) {
  const auto stored = read_trace_frames();
  const auto row = stored.find(name);
  std::ostringstream out;
  out << "  trace: differs";
  if (row == stored.end()) {
    out << " (trace_frames.txt holds nothing of this run to say where)";
  } else {
    const std::vector<uint32_t>& was = row->second;
    size_t i = 0;
    while (i < parts.size() && i < was.size() && was[i] == parts[i].hash) ++i;
    const std::string retraces = "the record has " + std::to_string(was.size() - 1) + " retraces, the run " +
                                 std::to_string(parts.size() - 1);
    if (i == parts.size()) {
      out << " after its last frame: " << retraces;
    } else {
      const TraceFrame& p = parts[i];
      out << " first " << (p.frame < 0 ? "before the first retrace" : "in frame " + std::to_string(p.frame))
          << ", in lines " << p.first_line << " to " << p.first_line + p.lines - 1 << " (t=" << line_time(p.first)
          << " ns on); the first of them now:\n    " << p.first;
      if (parts.size() != was.size()) out << "\n  trace: " << retraces;
    }
  }
  out << "\n  trace: this run's is in " << kept.string() << '\n';
  return out.str();
}

// What differs between the stored record and this run's, field by field.
std::string differences(const GoldenRow& row, const std::string& stored, const std::string& record,
                        const std::string& trace) {
  const auto was = record_fields(stored);
  const auto now = record_fields(record);
  std::string out;
  for (const char* field : {"status", "console", "sound"})
    if (was.count(field) == 0 || was.at(field) != now.at(field))
      out += std::string("  ") + field + ": was " + (was.count(field) ? was.at(field) : "missing") + ", now " +
             now.at(field) + "\n";
  if (was.count("trace") == 0 || was.at("trace") != now.at("trace")) {
    const fs::path kept = fs::current_path() / ("golden_" + std::string(row.name) + ".jsonl");
    std::ofstream(kept, std::ios::binary) << trace;
    out += first_trace_difference(row.name, trace_frames(trace), kept);
  }
  const auto shots_was = split(was.count("frames") ? was.at("frames") : "");
  const auto shots_now = split(now.at("frames"));
  for (size_t i = 0; i < shots_now.size(); ++i) {
    if (i < shots_was.size() && shots_was[i] == shots_now[i]) continue;
    const std::string when = i < row.shots.size() ? std::string("the screen at ") + row.shots[i] : "the last screen";
    out += "  frames: " + when + " (shot " + std::to_string(i) + ") differs\n";
  }
  if (shots_was.size() != shots_now.size())
    out += "  frames: the record has " + std::to_string(shots_was.size()) + " shots, the run " +
           std::to_string(shots_now.size()) + "\n";
  return out;
}

TEST_P(GoldenRun, MatchesTheStoredRecord) {
  const GoldenRow& row = GetParam();
  if (row.with_doc) write("kelvra.doc", {'d', 'o', 'c'});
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

  std::vector<std::string> frames(row.shots.size());
  for (size_t i = 0; i < row.shots.size(); ++i) {
    const auto at = keys::parse_duration(row.shots[i]);
    ASSERT_TRUE(at) << row.shots[i];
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
  mixer.finish(m.now());
  // And the screen the run leaves behind.
  const media::RgbImage last = pc::render_display(m.snapshot());
  frames.push_back(hex(fnv1a(last.rgb.data(), last.rgb.size())));

  trace.reset();
  const std::string text(trace_text, trace_size);
  std::free(trace_text);

  std::string record = "status=" + std::to_string(outcome.status) + " console=" +
                       hex(fnv1a(console.data(), console.size())) + " trace=" + hex(fnv1a(text.data(), text.size())) +
                       " frames=";
  for (size_t i = 0; i < frames.size(); ++i) record += (i ? "," : "") + (frames[i].empty() ? "none" : frames[i]);
  record += " sound=" + std::to_string(sound.count()) + ":" + hex(sound.hash());

  if (const char* update = std::getenv("KELVRA_UPDATE_GOLDEN"); update && *update) {
    write_golden_row(row.name, record, trace_frames(text));
    return;
  }
  const auto rows = read_golden();
  const auto stored = rows.find(row.name);
  ASSERT_NE(stored, rows.end()) << "no stored record for " << row.name << "; run scripts/update-golden.sh";
  if (stored->second == record) return;
  ADD_FAILURE() << "the run differs from its stored record:\n"
                << differences(row, stored->second, record, text)
                << "if the change is meant, run scripts/update-golden.sh";
}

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
