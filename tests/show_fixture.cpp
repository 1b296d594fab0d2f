/*
 * Runs the show on an emulated PC over a scratch folder and turns what it did into records a test
 * can compare. Changes to config_ must come before boot, which builds the machine from it and
 * connects the hooks that fill the port and console records and the text trace. Typing keys and
 * running need that machine. The exceptions that end a run become a RunEnd, and the trace text is
 * parsed only when events are asked for.
 */
#include "show_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pc/program_view.h"
#include "pc/voice/voice_driver_image.h"
#include "show/show.h"

#include "scratch_dir.h"

namespace show_test {

const std::string kMenu =
    "\n What sound device would you like to use?\n"
    " 1. Sound blaster (CT-voice.drv needed)\n"
    " 2. D/A converter at 0278 hex\n"
    " 3. D/A converter at 0378 hex\n"
    " 4. D/A converter at 03BC hex\n"
    " 5. None\n"
    " ESC exits\n";
const std::string kLoading = " Allocating memory and Loading Grafix and Muzax!\n-0-1-2-3-4-5-6-7-8-9-A-\n ";

std::string markers(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ">>";
  return s;
}


pc::KeyStroke key(uint8_t ascii, uint8_t scan) {
  pc::KeyStroke k;
  k.ascii = ascii;
  k.scan = scan;
  return k;
}

void ShowTest::SetUp() {
  scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_show");
  dir_ = scratch_->path();
  config_ = pc::MachineConfig{};
  writes_.clear();
  console_.clear();
  // Set after config_ is replaced above, which would otherwise wipe the folder.
  config_.dir = dir_.string();
}

void ShowTest::TearDown() {
  // The machine goes first because its hooks hold a bare pointer to the trace. The text buffer
  // belongs to the memory stream until that is closed, so it is freed last and its pointer
  // cleared, which makes a second teardown harmless.
  pc_.reset();
  trace_.reset();  // closes the stream
  std::free(trace_text_);
  trace_text_ = nullptr;
  on_console = nullptr;
  on_key_read = nullptr;
  pc::set_current_machine(nullptr);
  scratch_.reset();
}

void ShowTest::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(dir_ / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ShowTest::remove_file(const std::string& name) { std::filesystem::remove(dir_ / name); }

void ShowTest::write_show_files() {
  write_file("kelvra.doc", {'d', 'o', 'c'});
  for (int i = 0; i < 8; ++i) {
    const uint8_t colour = static_cast<uint8_t>(i + 1);
    char name[16];
    std::snprintf(name, sizeof name, "kelvra.00%d", i);
    write_file(name, picture_file(palette_with({{colour, {63, 63, 63}}}), solid_stream(colour)));
  }
  write_file("kelvra.008", sample_file({0x10, 0x11, 0x12}));
  write_file("kelvra.009", sample_file({0x20, 0x21}));
  write_file("kelvra.00a", sample_file({0x30}));
  write_file("CT-VOICE.DRV", pc::voice::make_voice_driver_image());
}

pc::Machine& ShowTest::boot() {
  trace_stream_ = open_memstream(&trace_text_, &trace_size_);
  trace_ = std::make_unique<pc::Trace>(trace_stream_);
  pc::Hooks hooks;
  hooks.port_out = [this](pc::Nanos t, uint16_t port, uint8_t value) { writes_.push_back({t, port, value}); };
  hooks.console = [this](const char* text, size_t length) {
    console_.append(text, length);
    if (on_console) on_console(text, length);
  };
  hooks.key_read = [this](int n) {
    if (on_key_read) on_key_read(n);
  };
  hooks.trace = trace_.get();
  pc_ = std::make_unique<pc::Pc>(config_, clock_, std::move(hooks));
  // m() reaches through pc_, so this can only follow its creation.
  pc::set_current_machine(&m());
  show::program().load();
  return m();
}

void ShowTest::type(std::vector<std::pair<pc::Nanos, pc::KeyStroke>> keys) {
  std::vector<pc::ScriptedKey> script;
  for (const auto& [at, k] : keys) script.push_back({at, k});
  pc_->schedule_keys(std::move(script), 0, kKeysRanOut);
}

// A stop from outside still runs the program's own stop, which may itself throw ProgramExit;
// stopped and exit_status can then both be set.
RunEnd ShowTest::run() {
  RunEnd end;
  try {
    show::main();
    end.returned = true;
  } catch (const pc::ProgramExit& e) {
    end.exit_status = e.status;
  } catch (const pc::StopRequest& stop) {
    end.stopped = stop.reason;
    try {
      show::program().stop();
    } catch (const pc::ProgramExit& e) {
      end.exit_status = e.status;
    }
  }
  return end;
}

std::vector<uint8_t> ShowTest::writes_to(uint16_t port) const {
  std::vector<uint8_t> v;
  for (const auto& w : writes_)
    if (w.port == port) v.push_back(w.value);
  return v;
}

// Keeps the order of writing across the ports, not the order of the list. A port listed twice
// would yield its writes twice.
std::vector<PortWrite> ShowTest::writes_to_ports(std::initializer_list<uint16_t> ports) const {
  std::vector<PortWrite> v;
  for (const auto& w : writes_)
    for (uint16_t p : ports)
      if (w.port == p) v.push_back(w);
  return v;
}

namespace {

// The value after "name": in a JSON line, as a number or a string.
bool json_field(const std::string& line, const std::string& name, std::string& out) {
  // The quotes and colon are part of the search, so "t" does not match inside a longer name. When
  // the name is absent, out stays as it was.
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return false;
  size_t p = at + key.size();
  if (line[p] == '"') {
    const size_t end = line.find('"', p + 1);
    out = line.substr(p + 1, end - p - 1);
  } else {
    const size_t end = line.find_first_of(",}", p);
    out = line.substr(p, end - p);
  }
  return true;
}

}  // namespace

std::vector<TraceEvent> ShowTest::events(const std::string& ev, const std::string& fn) {
  // A memory stream brings its text pointer and size up to date only on a flush or close.
  std::fflush(trace_stream_);
  std::vector<TraceEvent> out;
  std::istringstream lines(std::string(trace_text_, trace_size_));
  std::string line;
  while (std::getline(lines, line)) {
    TraceEvent e;
    json_field(line, "ev", e.ev);
    json_field(line, "fn", e.fn);
    if ((!ev.empty() && e.ev != ev) || (!fn.empty() && e.fn != fn)) continue;
    std::string v;
    if (json_field(line, "t", v)) e.t = std::stoll(v);
    size_t p = 0;
    while ((p = line.find('"', p)) != std::string::npos) {
      const size_t q = line.find('"', p + 1);
      const std::string name = line.substr(p + 1, q - p - 1);
      // Only values starting with a digit or minus become fields; stoll stops at the comma or
      // brace after them.
      if (q + 1 < line.size() && line[q + 1] == ':' && q + 2 < line.size() &&
          (std::isdigit(static_cast<unsigned char>(line[q + 2])) || line[q + 2] == '-'))
        e.fields[name] = std::stoll(line.substr(q + 2));
      p = q + 1;
      // Jumps over a text value so that its quotes are not taken for a name: in {"ev":"dos","t":5}
      // the scan goes from "ev" straight to "t".
      if (q + 1 < line.size() && line[q + 1] == ':' && line[q + 2] == '"') p = line.find('"', q + 3) + 1;
    }
    out.push_back(std::move(e));
  }
  return out;
}

int64_t ShowTest::retraces_between(pc::Nanos from, pc::Nanos to) {
  int64_t n = 0;
  // Starts a frame early, but not below 0, and lets the test below drop ends that are too soon. An
  // end exactly at `from` is left out and one at `to` counted, so adjoining spans never count a
  // retrace twice.
  for (int64_t f = std::max<int64_t>(0, pc::frame_at(from) - 1); pc::retrace_end_ns(f) <= to; ++f)
    if (pc::retrace_end_ns(f) > from) ++n;
  return n;
}

}  // namespace show_test
