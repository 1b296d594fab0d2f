// The emulated PC as its host sees it: built once with its settings, the
// host's clock and hooks; handed keys and stop requests; asked for the
// picture and the time; and given a program to run. The board inside (the
// processor, memory, devices, BIOS and DOS) stays behind this one class.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/display.h"
#include "pc/hooks.h"
#include "pc/keys.h"
#include "pc/program.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

// The most conventional memory the PC can give the program's blocks: DOS,
// its buffers and the program itself sit below the far heap.
constexpr uint32_t kMostFreeMemoryKib = 560;

struct MachineConfig {
  std::string dir = ".";              // the DOS current directory
  uint32_t free_memory_kib = 512;     // conventional memory for the program's blocks, at most kMostFreeMemoryKib
  bool vga_present = true;
  bool sound_card_present = true;
  DosDate start_date{2026, 1, 1, 4};
  DosTime start_time{12, 0, 0, 0};
};

class Machine;

class Pc {
 public:
  // The hooks are the host's, set once here for the PC's life.
  Pc(const MachineConfig& config, Clock& clock, Hooks hooks = {});
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // --- From any thread ---
  // A key typed on the host. The PC takes it at its next operation and
  // types it a nanosecond later, as a script would.
  void host_key(const KeyStroke& key);
  // The host asks the program to end (its window was closed, a signal
  // came), on the same way as its keys, so that a script can repeat the
  // moment. `code` is the host's own and comes back in the RunOutcome.
  void host_stop(HostCode code);
  // Asks the program to end through its orderly shutdown at its next
  // waiting point, at once. The first stop asked for is the one kept.
  void request_stop(HostCode code);
  std::optional<StopReason> stop_reason() const;

  // --- Before the run, or from the hooks (the PC's own thread) ---
  // A script's keys, the time its last delay reaches (keys may come until
  // then, even after the last), and the host's code for the stop once the
  // program waits for a key that no script or host can type any more.
  void schedule_keys(std::vector<ScriptedKey> keys, Nanos end, HostCode when_run_out);
  // A timer of the host's own on the timeline: `fire` runs at `t`, between
  // two operations of the program (a screenshot at a given time).
  void call_at(Nanos t, std::function<void(Nanos)> fire);
  Nanos now() const;
  // What the screen shows now.
  DisplaySnapshot snapshot() const;

  // Loads `program` and runs it until it ends, on the calling thread.
  RunOutcome run(const Program& program);

 private:
  friend Machine& board(Pc& pc);
  std::unique_ptr<Machine> board_;
};

}  // namespace pc
