#include "hosts/web/page_host.h"

#include <exception>

#include "hosts/desktop/host_policy.h"
#include "hosts/desktop/presentation.h"
#include "hosts/keys/key_script.h"
#include "hosts/web/key_codes.h"

namespace web {

namespace {

// Opaque RGBA bytes, as a canvas's ImageData holds them.
constexpr int kRedShift = 0, kGreenShift = 8, kBlueShift = 16;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBlack = kOpaque;

// The exit status of a run that could not start or failed in the host.
constexpr int kExitHostFailure = 1;
constexpr int kExitBadScript = 2;

}  // namespace

PageHost::PageHost(PageClock::Host& clock_host, PageOut out) : out_(std::move(out)), clock_(clock_host) {}

PageHost::~PageHost() = default;

int PageHost::run(const pc::Program& program, const RunSettings& settings) {
  std::vector<pc::ScriptedKey> keys;
  pc::Nanos script_end = 0;
  if (!settings.key_script.empty()) {
    std::string error;
    if (!keys::parse_key_script(settings.key_script, keys, error, &script_end)) {
      if (out_.notice) out_.notice("the key script cannot be read: " + error);
      outcome_ = pc::RunOutcome{kExitBadScript, std::nullopt, pc::kNever};
      return kExitBadScript;
    }
  }
  showed_pictures_ = false;
  key_reads_ = 0;
  retraces_ = 0;
  waiting_ = false;
  frames_handed_ = frames_played_ = 0;
  hold_ = desktop::LatencyHold(desktop::kRingTargetFrames);
  clock_.set_paused(false);
  clock_.set_longest_sleep(0);
  clock_.request_trim(0);

  // The sound card of the page is opened at the PC's first sound: the exact
  // silence before it is passed over, so that the page's sound begins with
  // the PC's own frames; the hand-over starts once it holds the desktop's
  // start (the latency's target and one device buffer). It is kept open
  // through the show's silences: the page's sound, once it plays, plays on.
  ring_ = std::make_unique<desktop::AudioRing>(desktop::kRingCapacityFrames);
  gate_ = std::make_unique<desktop::StartGate>(*ring_, desktop::kStartFrames,
                                               desktop::StartGate::Card{[this] { return open_sound(); }, {}, {}});
  mixer_ = std::make_unique<pc::audio::Mixer>(*gate_);

  pc::MachineConfig config;
  config.dir = settings.show_dir;
  config.start_date = settings.start_date;
  config.start_time = settings.start_time;
  pc::Hooks hooks;
  hooks.console = out_.console;
  hooks.notice = out_.notice;
  hooks.frame = [this](const pc::DisplaySnapshot& frame) { on_frame(frame); };
  hooks.pause_frames = [this](const pc::FrameWait& wait) {
    if (!waiting_) {
      waiting_ = true;
      if (out_.waiting_for_key) out_.waiting_for_key();
    }
    return desktop::pause_frames_while_waiting(wait);
  };
  hooks.key_read = [this](int n) {
    waiting_ = false;
    key_reads_ = n;
    if (out_.key_read) out_.key_read(n);
  };
  hooks.audio = mixer_.get();
  pc_ = std::make_unique<pc::Pc>(config, clock_, std::move(hooks));
  if (!keys.empty() || script_end > 0) pc_->schedule_keys(std::move(keys), script_end, kPageStop);
  try {
    outcome_ = pc_->run(program);
  } catch (const std::exception& e) {
    if (out_.notice) out_.notice(std::string("the show failed: ") + e.what());
    outcome_ = pc::RunOutcome{kExitHostFailure, std::nullopt, pc::kNever};
  }
  // Every frame the PC made, to the last nanosecond, is handed on.
  ended_at_ = pc_->now();
  mixer_->finish(ended_at_);
  // The screen as the PC leaves it (its text mode, after the shutdown),
  // which no retrace may have shown yet.
  if (slot_.offer(pc_->snapshot()) && !frame_waiting_) {
    frame_waiting_ = true;
    if (out_.frame) out_.frame();
  }
  pc_.reset();
  return outcome_.status;
}

void PageHost::stop() {
  if (pc_) pc_->request_stop(kPageStop);
}

desktop::HostAction PageHost::key(int hid_usage, desktop::KeyMods mods, bool repeat) {
  const desktop::KeyDecision d = decide_page_key(hid_usage, mods, repeat);
  if (paused() && d.action == desktop::HostAction::None) {
    // Any other key only ends the pause, as a PC's BIOS took the key that
    // ended its pause for itself; the page's own keys still work.
    if (!repeat && desktop::ends_pause(hid_usage)) set_paused(false);
    return desktop::HostAction::None;
  }
  if (d.key && pc_) pc_->host_key(*d.key);
  if (d.action == desktop::HostAction::Pause) set_paused(!paused());
  return d.action;
}

void PageHost::set_paused(bool paused) { clock_.set_paused(paused && pc_ != nullptr); }

void PageHost::on_frame(const pc::DisplaySnapshot& frame) {
  ++retraces_;
  if (frame.mode == 0x13) showed_pictures_ = true;
  if (slot_.offer(frame) && !frame_waiting_) {
    frame_waiting_ = true;
    if (out_.frame) out_.frame();
  }
}

desktop::Rect PageHost::area(int w, int h) { return desktop::fit_4x3(w, h); }

const uint32_t* PageHost::paint(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  if (auto frame = slot_.take()) shown_ = std::move(*frame);
  frame_waiting_ = false;
  pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kBlack);
  if (!shown_) return pixels_.data();
  const media::IndexedImage image = pc::render_indexed(*shown_);
  const media::Palette32 palette = media::pack_palette(image, kRedShift, kGreenShift, kBlueShift, kOpaque);
  desktop::paint_window(scaler_, image, palette, kBlack, pixels_.data(), static_cast<ptrdiff_t>(w) * 4, {w, h},
                        true);
  return pixels_.data();
}

const uint32_t* PageHost::screenshot(int& w, int& h) {
  if (!shown_) return nullptr;
  const media::IndexedImage image = pc::render_indexed(*shown_);
  const desktop::Size size = desktop::screenshot_4x3_size({image.width, image.height});
  w = size.w;
  h = size.h;
  shot_pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kBlack);
  media::SharpScaler scaler;
  const media::Palette32 palette = media::pack_palette(image, kRedShift, kGreenShift, kBlueShift, kOpaque);
  desktop::paint_window(scaler, image, palette, kBlack, shot_pixels_.data(), static_cast<ptrdiff_t>(w) * 4, size,
                        true);
  return shot_pixels_.data();
}

bool PageHost::open_sound() {
  const bool open = out_.open_sound && out_.open_sound();
  // While the page plays, the PC renders at least this often, even for a
  // picture that waits with nothing scheduled, so that the sound is fed.
  if (open) clock_.set_longest_sleep(desktop::kLongestSleepNs);
  return open;
}

size_t PageHost::take_sound(const int16_t*& frames) {
  frames = nullptr;
  if (!gate_ || !gate_->started() || !ring_) return 0;
  const size_t n = ring_->queued();
  if (n == 0) return 0;
  handed_.resize(n);
  ring_->pull(handed_.data(), n);
  frames_handed_ += static_cast<int64_t>(n);
  frames = handed_.data();
  return n;
}

void PageHost::sound_played(int64_t frames_played_total) {
  // The hold keeps the latency from the hand-over's start on, as the
  // desktop's does from its card's.
  if (!gate_ || !gate_->started()) return;
  frames_played_ = frames_played_total;
  // What waits to be heard: in the hand-over, on its way to the page's
  // sound and in its queue.
  const int64_t queued = frames_handed_ + static_cast<int64_t>(ring_->queued()) - frames_played_;
  clock_.request_trim(hold_.after_pull(queued));
}

SoundFigures PageHost::sound_figures() const {
  SoundFigures f;
  if (gate_) {
    f.heard = gate_->heard();
    f.started = gate_->started();
  }
  f.frames_handed = frames_handed_;
  f.frames_played = frames_played_;
  if (ring_) f.dropped = ring_->dropped_frames();
  f.trim_ppm = clock_.requested_trim();
  f.latency_frames = hold_.average();
  return f;
}

}  // namespace web
