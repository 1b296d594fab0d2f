// A live session replayed by its key script: keys and a closed window that
// reach the PC from a host thread at awkward moments (while a wait is cut
// short, in the middle of the program's work at one time, just after it
// drained the keyboard) are logged with their times, and the logged script
// on the virtual clock makes the same run, port write for port write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/desktop/host_policy.h"
#include "hosts/headless/run.h"
#include "hosts/keys/key_script.h"
#include "pc/host_view.h"
#include "pc/program.h"
#include "pc/trace.h"
#include "show/show.h"
#include "show_fixture.h"

namespace {

// A host's clock as the window has it: not virtual (a key may always come),
// and its waits often end early, wherever the host woke up.
class WakingClock final : public pc::Clock {
 public:
  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override {
    constexpr pc::Nanos kWake = 3'333'333;
    if (until == pc::kNever || until - now > kWake) return now + kWake;
    return until;
  }
};

struct ShowRun {
  std::string trace;
  pc::RunOutcome outcome;
  std::vector<pc::ScriptedKey> typed;
};

// What a host hook sees: a port write (port set) or a retrace (retrace set),
// with the program's key reads so far.
struct Moment {
  uint16_t port = 0;
  int64_t retrace = -1;
  int key_reads = 0;
};

// The show on `clock`; `host` may hand the PC keys from the hooks.
ShowRun run_show(const std::string& dir, pc::Clock& clock, const std::vector<pc::ScriptedKey>& script,
             pc::Nanos script_end, const std::function<void(pc::Pc&, const Moment&)>& host) {
  ShowRun run;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  auto trace = std::make_unique<pc::Trace>(stream);
  pc::Pc* machine = nullptr;
  int64_t retraces = 0;
  int key_reads = 0;
  pc::Hooks hooks;
  hooks.trace = trace.get();
  hooks.typed = [&](pc::Nanos t, const pc::KeyStroke& key) { run.typed.push_back({t, key}); };
  hooks.key_read = [&](int n) { key_reads = n; };
  hooks.port_out = [&](pc::Nanos, uint16_t port, uint8_t) {
    if (host) host(*machine, Moment{port, -1, key_reads});
  };
  hooks.frame = [&](const pc::DisplaySnapshot&) {
    ++retraces;
    if (host) host(*machine, Moment{0, retraces, key_reads});
  };
  pc::MachineConfig config;
  config.dir = dir;
  pc::Pc m(config, clock, std::move(hooks));
  machine = &m;
  m.schedule_keys(script, script_end, headless::kScriptRanOut);
  run.outcome = m.run(show::program());
  trace.reset();
  run.trace.assign(text, size);
  std::free(text);
  return run;
}

class Replay : public show_test::ShowTest {};

TEST_F(Replay, ALoggedSessionRunsAgainToTheNanosecond) {
  write_show_files();

  // The live session: "2" (the D/A converter) in a wait at the menu; space
  // while the program computes a fade-in's burst; "x" just after the show
  // drained the keyboard behind that space (read back from the DAC as the
  // fade-out begins), which a replay must not let the drain take; the
  // window closed in the middle of a later fade.
  WakingClock host_clock;
  int64_t dac_writes = 0, writes_after_x = 0;
  bool x_typed = false;
  auto host = [&](pc::Pc& m, const Moment& at) {
    if (at.retrace == 40) m.host_key({0x03, '2'});
    if (at.port == 0x3C9 && ++dac_writes == 60'000) m.host_key({0x39, ' '});
    if (at.port == 0x3C7 && at.key_reads == 2 && !x_typed) {
      m.host_key({0x2D, 'x'});
      x_typed = true;
    }
    if (at.port == 0x3C9 && at.key_reads == 3 && ++writes_after_x == 30'000) m.host_stop(desktop::kWindowClosed);
    if (at.retrace == 100 * 70) {  // a session that went wrong: end it
      ADD_FAILURE() << "the session did not come to its close";
      m.host_stop(desktop::kWindowClosed);
    }
  };
  const ShowRun live = run_show(dir_.string(), host_clock, {}, 0, host);
  ASSERT_EQ(live.outcome.stopped, pc::StopReason::by_host(desktop::kWindowClosed)) << "the session ends by its closed window";
  ASSERT_EQ(live.typed.size(), 4u);
  EXPECT_EQ(live.typed.back().key.special, pc::KeyStroke::HostStop);

  // Its script, through the text that --keys-out writes and --keys reads.
  const std::string text = keys::format_key_script(live.typed);
  std::vector<pc::ScriptedKey> script;
  pc::Nanos end = 0;
  std::string error;
  ASSERT_TRUE(keys::parse_key_script(text, script, error, &end)) << error << "\n" << text;

  pc::VirtualClock virtual_clock;
  const ShowRun replay = run_show(dir_.string(), virtual_clock, script, end, nullptr);
  EXPECT_EQ(replay.outcome.stopped, live.outcome.stopped);
  EXPECT_EQ(replay.outcome.stopped_at, live.outcome.stopped_at);
  ASSERT_EQ(replay.typed.size(), live.typed.size());
  for (size_t i = 0; i < live.typed.size(); ++i) {
    EXPECT_EQ(replay.typed[i].at, live.typed[i].at) << "key " << i;
    EXPECT_EQ(replay.typed[i].key, live.typed[i].key) << "key " << i;
  }
  // Every port write, DOS call and key read at the same time and in the
  // same order (the retraces are left out: the window's clock lets frames
  // pass where the virtual clock stops at each).
  auto without_retraces = [](const std::string& trace) {
    std::string kept;
    size_t at = 0;
    while (at < trace.size()) {
      const size_t end_of_line = trace.find('\n', at);
      const std::string line = trace.substr(at, end_of_line - at + 1);
      if (line.find("\"ev\":\"retrace\"") == std::string::npos) kept += line;
      at = end_of_line == std::string::npos ? trace.size() : end_of_line + 1;
    }
    return kept;
  };
  const std::string live_events = without_retraces(live.trace), replay_events = without_retraces(replay.trace);
  EXPECT_GT(live_events.size(), 1'000'000u) << "a session long enough to mean something";
  EXPECT_TRUE(live_events == replay_events) << "the replay's trace differs from the session's";
  // The "x" after the drain stayed in the buffer: the second picture's wait
  // ended at its fade-in's end, and the third picture began.
  EXPECT_NE(live_events.find("\"fn\":\"key\",\"code\":120"), std::string::npos);
}

TEST(KeyScriptText, EveryKeyTheWindowTypesComesBackFromItsToken) {
  // Named keys, printable ones, words without a name, Ctrl-C and -Break,
  // and the host's stops (which a script writes as one: the show cannot
  // tell a closed window from a signal).
  const std::vector<pc::KeyStroke> keys = {
      {0x01, 0x1B}, {0x1C, 0x0D}, {0x39, 0x20}, {0x48, 0x00}, {0x86, 0x00}, {0x1E, 'a'}, {0x1E, 'A'},
      {0x29, '`'},  {0x1E, 0x01}, {0x37, 0x2A}, {0x98, 0x00}, {0x00, 0xE0}, {0x2E, 0x03, pc::KeyStroke::CtrlC},
      {0x46, 0x00, pc::KeyStroke::CtrlBreak},   {0, 0, pc::KeyStroke::HostStop, desktop::kWindowClosed},
  };
  for (const pc::KeyStroke& k : keys) {
    const std::string token = keys::key_token(k);
    const auto back = keys::key_by_name(token);
    ASSERT_TRUE(back) << token;
    EXPECT_EQ(*back, k) << token;
  }
  EXPECT_EQ(keys::key_token({0, 0, pc::KeyStroke::HostStop, desktop::kSignalStop}), "stop");
  EXPECT_EQ(keys::key_token({0x1E, 0x01}), "0x1E01");

  // Times: exact nanoseconds, keys at one time after one delay, and the
  // script's end at its last token.
  const std::vector<pc::ScriptedKey> script = {
      {0, {0x03, '2'}}, {1'000'000'001, {0x39, ' '}}, {1'000'000'001, {0x2D, 'x'}}, {7'123'456'789, {0x01, 0x1B}}};
  const std::string text = keys::format_key_script(script);
  EXPECT_EQ(text, "2\n+1000000001ns space\nx\n+6123456788ns esc\n");
  std::vector<pc::ScriptedKey> back;
  pc::Nanos end = -1;
  std::string error;
  ASSERT_TRUE(keys::parse_key_script(text, back, error, &end)) << error;
  ASSERT_EQ(back.size(), script.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].at, script[i].at);
    EXPECT_EQ(back[i].key, script[i].key);
  }
  EXPECT_EQ(end, 7'123'456'789);
  ASSERT_TRUE(keys::parse_key_script("a +2s b +3s", back, error, &end));
  EXPECT_EQ(end, 5 * pc::kNanosPerSecond) << "a last delay is part of the script";
  for (const char* bad : {"0x1G00", "0x123", "0x12345"}) EXPECT_FALSE(keys::key_by_name(bad)) << bad;
}

TEST_F(Replay, AScriptKeepsTheShowGoingUntilItsLastDelay) {
  write_show_files();
  // The first picture waits for a key from about 7 s; the script's last
  // delay reaches 30 s, so the show is stopped for want of keys only then.
  pc::VirtualClock clock;
  std::vector<pc::ScriptedKey> keys;
  pc::Nanos end = 0;
  std::string error;
  ASSERT_TRUE(keys::parse_key_script("5 +30s", keys, error, &end));
  const ShowRun run = run_show(dir_.string(), clock, keys, end, nullptr);
  EXPECT_EQ(run.outcome.stopped, pc::StopReason::by_host(headless::kScriptRanOut));
  EXPECT_EQ(run.outcome.stopped_at, 30 * pc::kNanosPerSecond);
  // Without the delay it is stopped at the first wait.
  const ShowRun early = run_show(dir_.string(), clock, keys, 0, nullptr);
  EXPECT_LT(early.outcome.stopped_at, 10 * pc::kNanosPerSecond);
}

}  // namespace
