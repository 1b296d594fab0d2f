// A small emulated PC for the show's tests: a data folder of files made by
// code, a virtual clock, scripted keys, and a record of what the program
// wrote to ports, printed on the console and called in the voice driver.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/picture_file.h"
#include "pc/host_view.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "scratch_dir.h"
#include "show_files.h"

namespace show_test {

struct PortWrite {
  pc::Nanos at = 0;
  uint16_t port = 0;
  uint8_t value = 0;
};

// A trace event's numeric fields by name, "ev" and "fn" as text.
struct TraceEvent {
  pc::Nanos t = 0;
  std::string ev, fn;
  std::map<std::string, int64_t> fields;
  int64_t operator[](const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? -1 : it->second;
  }
};

// How a run of the program ended.
struct RunEnd {
  bool returned = false;                  // show::main returned: the normal end
  std::optional<int> exit_status;         // DOS program end (an early end)
  std::optional<pc::StopReason> stopped;  // a stop from outside, after the program's stop
};

// The show's console texts.
extern const std::string kMenu;
extern const std::string kLoading;
std::string markers(int n);

pc::KeyStroke key(uint8_t ascii, uint8_t scan = 0);
constexpr uint8_t kEsc = 27;
// A stop a test asks for as a host would, and the one when the show waits
// for a key after the typed keys have run out.
constexpr pc::HostCode kHostStop{1};
constexpr pc::HostCode kKeysRanOut{2};

class ShowTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // A clean PC and an empty folder for the next row of a table.
  void fresh_row() {
    TearDown();
    SetUp();
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes);
  void remove_file(const std::string& name);
  // "kelvra.doc", eight solid pictures (picture i in colour i + 1, palette
  // colour i + 1 at (63, 63, 63)), three samples of 3, 2 and 1 bytes, and
  // the voice driver stand-in.
  void write_show_files();

  // A PC on the folder, its board current, with the recorders attached, and
  // the program's globals at their initial values.
  pc::Machine& boot();
  // The booted PC as a host sees it, and the board inside it for what no
  // observable shows.
  pc::Pc& host_view() { return *pc_; }
  pc::Machine& m() { return pc::board(*pc_); }
  // What the screen shows now.
  pc::DisplaySnapshot screen() { return pc_->snapshot(); }

  // Keys typed at given times.
  void type(std::vector<std::pair<pc::Nanos, pc::KeyStroke>> keys);

  // show::main on the booted machine, with the host's handling of its ends.
  RunEnd run();

  std::vector<uint8_t> writes_to(uint16_t port) const;
  std::vector<PortWrite> writes_to_ports(std::initializer_list<uint16_t> ports) const;
  // The trace's events of one kind (all of them for ""), in their order.
  std::vector<TraceEvent> events(const std::string& ev, const std::string& fn = "");
  // The number of retraces that ended after `from` up to `to`.
  static int64_t retraces_between(pc::Nanos from, pc::Nanos to);

  std::unique_ptr<test_support::ScratchDir> scratch_;
  std::filesystem::path dir_;
  pc::MachineConfig config_;
  pc::VirtualClock clock_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<pc::Trace> trace_;
  char* trace_text_ = nullptr;
  size_t trace_size_ = 0;
  std::FILE* trace_stream_ = nullptr;
  std::vector<PortWrite> writes_;
  std::string console_;
  // Called by the machine's hooks after the fixture's own records; a test
  // may set them at any time.
  std::function<void(const char*, size_t)> on_console;
  std::function<void(int)> on_key_read;
};

}  // namespace show_test
