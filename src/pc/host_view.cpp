/*
 * Forwards the host's calls to the one Machine it owns; keys and stops go directly to that
 * machine's HostLink.
 */
#include "pc/host_view.h"

#include "pc/machine.h"

namespace pc {

Pc::Pc(const MachineConfig& config, Clock& clock, Hooks hooks)
    : board_(std::make_unique<Machine>(config, clock, std::move(hooks))) {}

// Defined here, where Machine is a complete type, because unique_ptr has to delete it.
Pc::~Pc() = default;

void Pc::host_key(const KeyStroke& key) { board_->host.host_key(key); }

void Pc::host_stop(HostCode code) { board_->host.host_stop(code); }

// Sets the stop word directly, whereas host_stop queues behind keys already typed and is reported
// to the typed hook.
void Pc::request_stop(HostCode code) { board_->host.request_stop(StopReason::by_host(code)); }

std::optional<StopReason> Pc::stop_reason() const { return board_->host.stop_reason(); }

void Pc::schedule_keys(std::vector<ScriptedKey> keys, Nanos end, HostCode when_run_out) {
  board_->schedule_keys(std::move(keys), end, when_run_out);
}

void Pc::call_at(Nanos t, std::function<void(Nanos)> fire) { board_->call_at(t, std::move(fire)); }

Nanos Pc::now() const { return board_->now(); }

DisplaySnapshot Pc::snapshot() const { return board_->snapshot(); }

RunOutcome Pc::run(const Program& program) { return run_program(*board_, program); }

Machine& board(Pc& pc) { return *pc.board_; }

}  // namespace pc
