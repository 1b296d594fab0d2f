// Golden runs: whole shows on the virtual clock, each compared with a stored
// record of its trace, of chosen frames and of the PC's sound as the mixer
// makes it, so that a change which alters every run alike still shows.
// `scripts/update-golden.sh` rewrites the record on purpose and prints what
// changed. The rows and their runs are in golden_runs.h, which the
// WebAssembly build runs too (tests/web).
#include <gtest/gtest.h>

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

#include "golden_runs.h"

#include "scratch_dir.h"

namespace golden {
// How a failing row names itself (found by its type's namespace).
void PrintTo(const Row& row, std::ostream* os) { *os << row.name << ": \"" << row.keys << '"'; }
}  // namespace golden

namespace {

namespace fs = std::filesystem;

using golden::fnv1a;
using golden::hex;

std::string row_name(const ::testing::TestParamInfo<golden::Row>& info) { return info.param.name; }

class GoldenRun : public ::testing::TestWithParam<golden::Row> {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_golden");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

// The stored record: one line per row, "name status=S console=H trace=H frames=H1,H2,... sound=N:H".
fs::path golden_file() { return fs::path(KELVRA_GOLDEN_DIR) / "runs.txt"; }
// Beside it, for each row, a hash of each frame's part of the trace: read only
// when a run differs, to say where its trace first differs.
fs::path trace_frames_file() { return fs::path(KELVRA_GOLDEN_DIR) / "trace_frames.txt"; }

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
std::string differences(const golden::Row& row, const std::string& stored, const std::string& record,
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
  const golden::Row& row = GetParam();
  golden::write_show(dir_, row);
  std::string text;
  const std::string record = golden::record_of(row, dir_, &text);
  ASSERT_NE(record.rfind("error: ", 0), 0u) << record;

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

INSTANTIATE_TEST_SUITE_P(Shows, GoldenRun, ::testing::ValuesIn(golden::rows()), row_name);

}  // namespace
