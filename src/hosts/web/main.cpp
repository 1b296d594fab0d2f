// The show in a web page: what the page's script calls, and what the host
// calls in the page (library.js). The show and the check are named here and
// nowhere else in the web host.
//
// One run at a time: the page writes a show's files into the module's own
// folder, starts the run (an async call: the PC's waits give the browser its
// turn and come back), and while the run sleeps it calls in with keys, to
// paint a frame, to take the sound.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>

#include "authoring/show_check.h"
#include "files/whole_file.h"
#include "hosts/desktop/host_policy.h"
#include "hosts/desktop/volume.h"
#include "hosts/web/key_codes.h"
#include "hosts/web/page_host.h"
#include "pc/audio/mixer.h"
#include "pc/dos/file_names.h"
#include "show/show.h"

// The page's side, in library.js.
extern "C" {
void kelvra_page_sleep(double ms);
void kelvra_page_wake();
void kelvra_page_console(const char* text, size_t length);
void kelvra_page_notice(const char* text);
void kelvra_page_event(int what, int n);
int kelvra_page_open_sound();
}

namespace {

// Where the page puts the show it plays, in the module's own memory.
constexpr const char* kShowDir = "/show";
// No show file is near this; a document may be any size, but is never read.
constexpr size_t kMostFileBytes = size_t{16} << 20;

// What the page hears of, with kelvra_page_event.
enum PageEvent { kFrame = 1, kWaitingForKey = 2, kKeyRead = 3 };

class BrowserClock final : public web::PageClock::Host {
 public:
  pc::Nanos now_ns() override { return std::llround(emscripten_get_now() * 1e6); }
  void sleep_until(pc::Nanos until) override {
    kelvra_page_sleep(until == pc::kNever ? -1.0 : std::max(0.0, static_cast<double>(until - now_ns()) / 1e6));
  }
  void wake() override { kelvra_page_wake(); }
};

BrowserClock browser_clock;

web::PageHost& host() {
  static web::PageHost page_host(browser_clock, [] {
    web::PageOut out;
    out.console = [](const char* text, size_t length) { kelvra_page_console(text, length); };
    out.notice = [](const std::string& text) { kelvra_page_notice(text.c_str()); };
    out.frame = [] { kelvra_page_event(kFrame, 0); };
    out.waiting_for_key = [] { kelvra_page_event(kWaitingForKey, 0); };
    out.key_read = [](int n) { kelvra_page_event(kKeyRead, n); };
    out.open_sound = [] { return kelvra_page_open_sound() != 0; };
    return out;
  }());
  return page_host;
}

std::string key_script;
std::string text_out;  // the last text handed to the page

}  // namespace

extern "C" {

// --- The show's files ---

// Empties the show folder.
EMSCRIPTEN_KEEPALIVE int kelvra_web_clear_show() {
  std::error_code ec;
  std::filesystem::remove_all(kShowDir, ec);
  std::filesystem::create_directories(kShowDir, ec);
  return ec ? -1 : 0;
}

// One of the show's files (by one of its names, any case) into the folder;
// 0, or -1 for a name that is no show file's or a file too large.
EMSCRIPTEN_KEEPALIVE int kelvra_web_put_file(const char* name, const uint8_t* bytes, size_t length) {
  const std::string n(name);
  if (!pc::dos::is_plain_file_name(n) || !authoring::is_show_file_name(n) || length > kMostFileBytes) return -1;
  std::string error;
  return files::write_whole(std::filesystem::path(kShowDir) / n, std::span<const uint8_t>(bytes, length), error)
             ? 0
             : -1;
}

// What the check says is wrong with the folder, one line each ("name: what
// (where)"); empty when the show plays on every path.
EMSCRIPTEN_KEEPALIVE const char* kelvra_web_check() {
  text_out.clear();
  for (const authoring::CheckLine& line : authoring::check_show(kShowDir).lines) {
    if (line.ok) continue;
    text_out += line.file + ": " + line.text;
    if (line.path != authoring::SoundPath::Every) text_out += std::string(" (") + authoring::path_name(line.path) + ")";
    text_out += "\n";
  }
  return text_out.c_str();
}

// --- The run ---

EMSCRIPTEN_KEEPALIVE void kelvra_web_set_script(const char* script) { key_script = script; }

// Runs the show in the folder to its end: an async call. The PC's clock at
// power-on is the page's local date and time, as a battery clock would be.
EMSCRIPTEN_KEEPALIVE int kelvra_web_run() {
  web::RunSettings settings;
  settings.show_dir = kShowDir;
  settings.key_script = key_script;
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now))
    desktop::start_clock_from(*local, settings.start_date, settings.start_time);
  return host().run(show::program(), settings);
}

EMSCRIPTEN_KEEPALIVE void kelvra_web_stop() { host().stop(); }
EMSCRIPTEN_KEEPALIVE int kelvra_web_running() { return host().running() ? 1 : 0; }
// How the last run ended: 0 by itself, 1 stopped by the page, 2 by a
// break typed (Ctrl-C, Ctrl-Break).
EMSCRIPTEN_KEEPALIVE int kelvra_web_stopped() {
  const auto& stopped = host().outcome().stopped;
  if (!stopped) return 0;
  return stopped->kind == pc::StopReason::Break ? 2 : 1;
}
EMSCRIPTEN_KEEPALIVE int kelvra_web_showed_pictures() { return host().showed_pictures() ? 1 : 0; }
// The timeline's time in milliseconds and the retraces so far, for the
// page's figures.
EMSCRIPTEN_KEEPALIVE double kelvra_web_timeline_ms() { return static_cast<double>(host().timeline_now()) / 1e6; }
EMSCRIPTEN_KEEPALIVE double kelvra_web_retraces() { return static_cast<double>(host().retraces()); }

// --- Keys ---

EMSCRIPTEN_KEEPALIVE int kelvra_web_hid_usage(const char* code) { return web::hid_usage_of_code(code); }

// Modifier bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock. Returns
// the host's action for the page to carry out (desktop::HostAction).
EMSCRIPTEN_KEEPALIVE int kelvra_web_key(int hid_usage, int mods, int repeat) {
  desktop::KeyMods m;
  m.shift = mods & 1;
  m.ctrl = mods & 2;
  m.alt = mods & 4;
  m.caps_lock = mods & 8;
  m.num_lock = mods & 16;
  return static_cast<int>(host().key(hid_usage, m, repeat != 0));
}

EMSCRIPTEN_KEEPALIVE void kelvra_web_set_paused(int paused) { host().set_paused(paused != 0); }
EMSCRIPTEN_KEEPALIVE int kelvra_web_paused() { return host().paused() ? 1 : 0; }

// --- The picture ---

EMSCRIPTEN_KEEPALIVE int kelvra_web_frame_waiting() { return host().frame_waiting() ? 1 : 0; }
// The largest 4:3 area of w x h, as (width << 16) | height.
EMSCRIPTEN_KEEPALIVE int kelvra_web_area(int w, int h) {
  const desktop::Rect r = web::PageHost::area(w, h);
  return (r.w << 16) | r.h;
}
EMSCRIPTEN_KEEPALIVE const uint32_t* kelvra_web_paint(int w, int h) { return host().paint(w, h); }
// The screenshot's pixels; its size as (width << 16) | height in *size.
EMSCRIPTEN_KEEPALIVE const uint32_t* kelvra_web_screenshot(int* size) {
  int w = 0, h = 0;
  const uint32_t* pixels = host().screenshot(w, h);
  *size = (w << 16) | h;
  return pixels;
}

// --- The sound ---

// The frames made since the last take (48 kHz mono 16-bit), at *frames.
EMSCRIPTEN_KEEPALIVE int kelvra_web_take_sound(const int16_t** frames) {
  return static_cast<int>(host().take_sound(*frames));
}
EMSCRIPTEN_KEEPALIVE void kelvra_web_sound_played(double frames_total) {
  host().sound_played(static_cast<int64_t>(frames_total));
}
EMSCRIPTEN_KEEPALIVE int kelvra_web_sound_rate() { return pc::audio::kOutputRateHz; }
// The volume as the window steps it, and the gain it plays at.
EMSCRIPTEN_KEEPALIVE int kelvra_web_volume_step(int percent, int steps) { return desktop::volume_step(percent, steps); }
EMSCRIPTEN_KEEPALIVE double kelvra_web_gain(int percent, int muted) { return desktop::volume_gain(percent, muted); }
// The sound's figures as text, "name=value" by spaces.
EMSCRIPTEN_KEEPALIVE const char* kelvra_web_sound_figures() {
  const web::SoundFigures f = host().sound_figures();
  text_out = "heard=" + std::to_string(f.heard) + " started=" + std::to_string(f.started) +
             " handed=" + std::to_string(f.frames_handed) + " played=" + std::to_string(f.frames_played) +
             " dropped=" + std::to_string(f.dropped) + " trim_ppm=" + std::to_string(f.trim_ppm) +
             " latency_frames=" + std::to_string(f.latency_frames) + " wakes=" + std::to_string(host().clock().sleeps());
  return text_out.c_str();
}

}  // extern "C"
