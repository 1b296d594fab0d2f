// kelvra-tool run: the show on an emulated PC with a virtual clock.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "pc/audio/mixer.h"
#include "pc/audio/wav_file.h"
#include "hosts/headless/key_script.h"
#include "pc/program.h"
#include "show/show.h"
#include "media/png.h"
#include "pc/machine.h"

namespace {

constexpr int kExitScriptEnded = 3;

const char kUsage[] =
    "usage: kelvra-tool run [--dir DIR] [--keys SCRIPT] [--trace FILE]\n"
    "                       [--shot-at TIME:FILE.png]... [--shot-on-key N:FILE.png]...\n"
    "                       [--memory KIB] [--no-vga] [--no-sound-card]\n"
    "                       [--start-time YYYY-MM-DDTHH:MM:SS] [--wav FILE]\n"
    "\n"
    "Runs the show in DIR (default: the current directory) on an emulated PC\n"
    "whose clock runs only while the show waits, so a long show takes moments.\n"
    "The show's console text goes to standard output; the exit status is the\n"
    "show's, or 3 when the show waits for a key after the script has run out.\n"
    "\n"
    "  --keys SCRIPT       keys and delays, e.g. \"5 +8s space +8s esc\": a key is a\n"
    "                      printable character or esc enter space tab backspace up\n"
    "                      down left right home end pgup pgdn ins del f1..f12\n"
    "                      ctrl-c ctrl-break; +N seconds, +Nms, +Nf (70.086 Hz frames)\n"
    "  --trace FILE        every port write, DOS call, INT 10h, driver call and\n"
    "                      retrace as JSON Lines\n"
    "  --shot-at T:F       PNG of the screen at time T (e.g. 12.5s, 1500ms, 900f, 8000000000ns)\n"
    "  --shot-on-key N:F   PNG of the screen when the show's N-th key read returns\n"
    "  --memory KIB        free conventional memory (default 512, at most 560)\n"
    "  --no-vga            the PC's display refuses mode 13h\n"
    "  --no-sound-card     no Sound Blaster answers\n"
    "  --start-time T      the PC's date and time at power-on (default 2026-01-01T12:00:00)\n"
    "  --wav FILE          the PC's sound from power-on to the end of the run, as\n"
    "                      heard: mono 48 kHz 16-bit PCM WAV\n";

struct Shot {
  pc::Nanos at = 0;
  int key = 0;
  std::string path;
};

bool split_shot(const std::string& value, std::string& left, std::string& path) {
  const auto colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
  left = value.substr(0, colon);
  path = value.substr(colon + 1);
  return true;
}

bool parse_start_time(const std::string& text, pc::DosDate& date, pc::DosTime& time) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  if (y < 1980 || y > 2099 || d < 1 || d > pc::days_in_month(y, mo) || h > 23 || mi > 59 || s > 59 || h < 0 ||
      mi < 0 || s < 0)
    return false;
  date = pc::DosDate{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d)};
  time = pc::DosTime{static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s), 0};
  return true;
}

bool save_shot(const pc::Machine& m, const std::string& path) {
  std::string error;
  if (!media::write_png(path, pc::render_display(m.snapshot()), &error)) {
    std::fprintf(stderr, "kelvra-tool run: cannot write screenshot %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kelvra-tool run: %s\n%s", message.c_str(), kUsage);
  return kelvra_tool::kExitUsage;
}

int run(const std::vector<std::string>& args) {
  pc::MachineConfig config;
  std::string script, trace_path, wav_path;
  std::vector<Shot> shots;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kelvra_tool::kExitOk;
    } else if (a == "--dir") {
      if (!value(config.dir)) return usage_error("--dir needs a folder");
    } else if (a == "--keys") {
      if (!value(script)) return usage_error("--keys needs a script");
    } else if (a == "--wav") {
      if (!value(wav_path)) return usage_error("--wav needs a file");
    } else if (a == "--trace") {
      if (!value(trace_path)) return usage_error("--trace needs a file");
    } else if (a == "--shot-at") {
      std::string when, path;
      if (!value(v) || !split_shot(v, when, path)) return usage_error("--shot-at needs TIME:FILE.png");
      const auto t = headless::parse_duration(when);
      if (!t) return usage_error("--shot-at: not a time: '" + when + "'");
      shots.push_back(Shot{*t, 0, path});
    } else if (a == "--shot-on-key") {
      std::string n, path;
      if (!value(v) || !split_shot(v, n, path)) return usage_error("--shot-on-key needs N:FILE.png");
      char* end = nullptr;
      const long k = std::strtol(n.c_str(), &end, 10);
      if (*end != '\0' || k < 1) return usage_error("--shot-on-key: not a key number: '" + n + "'");
      shots.push_back(Shot{0, static_cast<int>(k), path});
    } else if (a == "--memory") {
      if (!value(v)) return usage_error("--memory needs a size in KiB");
      char* end = nullptr;
      const long kib = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || kib < 0 || kib > pc::Dos::kMostFreeKib)
        return usage_error("--memory takes 0 to " + std::to_string(pc::Dos::kMostFreeKib) + " (KiB)");
      config.free_memory_kib = static_cast<uint32_t>(kib);
    } else if (a == "--no-vga") {
      config.vga_present = false;
    } else if (a == "--no-sound-card") {
      config.sound_card_present = false;
    } else if (a == "--start-time") {
      if (!value(v) || !parse_start_time(v, config.start_date, config.start_time))
        return usage_error("--start-time takes YYYY-MM-DDTHH:MM:SS (1980 to 2099)");
    } else {
      return usage_error("unknown option '" + a + "'");
    }
  }

  std::vector<pc::Machine::ScriptedKey> keys;
  std::string error;
  if (!headless::parse_key_script(script, keys, error)) return usage_error("--keys: " + error);
  std::error_code dir_error;
  if (!std::filesystem::is_directory(config.dir, dir_error)) {
    std::fprintf(stderr, "kelvra-tool run: %s is not a folder\n", config.dir.c_str());
    return kelvra_tool::kExitBadInput;
  }

  std::unique_ptr<pc::Trace> trace;
  if (!trace_path.empty()) {
    std::FILE* f = std::fopen(trace_path.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "kelvra-tool run: cannot write the trace %s: %s\n", trace_path.c_str(), std::strerror(errno));
      return kelvra_tool::kExitBadInput;
    }
    trace = std::make_unique<pc::Trace>(f);
  }

  pc::audio::WavFile wav;
  if (!wav_path.empty() && !wav.open(wav_path, error)) {
    std::fprintf(stderr, "kelvra-tool run: cannot write the sound %s: %s\n", wav_path.c_str(), error.c_str());
    return kelvra_tool::kExitBadInput;
  }
  pc::audio::Mixer mixer(wav);

  pc::VirtualClock clock;
  pc::Machine m(config, clock);
  m.console_mirror = [](const char* text, size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  };
  m.notice = [](const std::string& text) { std::fprintf(stderr, "kelvra-tool run: %s\n", text.c_str()); };
  if (trace) m.attach_trace(trace.get());
  if (!wav_path.empty()) m.audio = &mixer;

  bool shots_ok = true;
  std::vector<bool> taken(shots.size(), false);
  for (size_t i = 0; i < shots.size(); ++i) {
    if (shots[i].key > 0) continue;
    const int id = m.add_timer([&, i](pc::Nanos) {
      shots_ok &= save_shot(m, shots[i].path);
      taken[i] = true;
    });
    m.set_timer(id, shots[i].at);
  }
  m.key_read_listener = [&](int n) {
    for (size_t i = 0; i < shots.size(); ++i)
      if (shots[i].key == n) {
        shots_ok &= save_shot(m, shots[i].path);
        taken[i] = true;
      }
  };
  m.schedule_keys(keys);

  const pc::RunOutcome outcome = pc::run_program(m, show::program());
  std::fflush(stdout);
  for (size_t i = 0; i < shots.size(); ++i) {
    if (taken[i]) continue;
    if (shots[i].key > 0)
      std::fprintf(stderr, "kelvra-tool run: no screenshot %s: the show read fewer than %d keys\n",
                   shots[i].path.c_str(), shots[i].key);
    else
      std::fprintf(stderr, "kelvra-tool run: no screenshot %s: the run ended at %.3f s, before that time\n",
                   shots[i].path.c_str(), static_cast<double>(m.now()) / 1e9);
  }
  if (!wav_path.empty()) {
    mixer.finish(m.now());
    if (!wav.close(error)) {
      std::fprintf(stderr, "kelvra-tool run: the sound %s is incomplete: %s\n", wav_path.c_str(), error.c_str());
      return kelvra_tool::kExitBadInput;
    }
  }
  if (outcome.stopped == pc::StopReason::ScriptEnded) {
    std::fprintf(stderr, "kelvra-tool run: the show waited for a key after the script had run out; it was stopped\n");
    return kExitScriptEnded;
  }
  if (!shots_ok) return kelvra_tool::kExitBadInput;
  return outcome.status;
}

}  // namespace

KELVRA_TOOL_COMMAND("run", "run a show headless on the emulated PC, with a key script", run);
