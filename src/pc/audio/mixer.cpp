#include "pc/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace pc::audio {

namespace {

double byte_level(uint8_t v) { return static_cast<double>(v) - 128.0; }

// Frame `frame` of a segment starts this long after the segment: the
// segment's period is an exact fraction of nanoseconds, so frames never drift.
Nanos frame_offset(const format::VoiceSegment& s, uint32_t frame) {
  return static_cast<Nanos>(static_cast<unsigned __int128>(frame) * s.period_num / s.period_den);
}

bool plays_pcm8(const format::VoiceSegment& s) {
  return s.kind == format::VoiceSegment::Sound && s.codec == format::kPcm8 && s.bits == 8 && s.channels >= 1;
}

}  // namespace

Mixer::Mixer(FrameSink& sink, MixerConfig config) : sink_(sink), synth_(config.dc_cutoff_hz) {}

double Mixer::gain() {
  // One source at its widest swing, overshoot included, stays linear just
  // under full scale: the show plays one source at a time, at full loudness.
  static const double g = kLinearLimit / (StepKernel::get().overshoot_bound * kSourceSwing);
  return g;
}

// Several sources loud at once would pass full scale: above the linear
// limit the sum is bent smoothly towards, and never reaches, the 16-bit
// limit, so nothing ever clips.
double Mixer::limit(double v) {
  const double a = std::fabs(v);
  if (a <= kLinearLimit) return v;
  const double room = kOutputLimit - kLinearLimit;
  const double bent = kLinearLimit + room * std::tanh((a - kLinearLimit) / room);
  return v < 0 ? -bent : bent;
}

void Mixer::set_level(Source s, Nanos t, double level) {
  const double delta = level - level_[s];
  if (delta == 0.0) return;
  level_[s] = level;
  synth_.add_step(t, delta);
}

// --- printer ports and the Sound Blaster's DAC ----------------------------------

void Mixer::printer_dac(int index, Nanos t, uint8_t value) {
  if (finished_ || index < 0 || index > 2) return;
  // The old byte holds up to t (it is already in the steps); the new from t.
  set_level(static_cast<Source>(kPrinter0 + index), clamp_time(t), byte_level(value));
}

void Mixer::update_card(Nanos t) {
  double level = 0.0;
  if (card_speaker_on_) level = voice_.active && !voice_.paused ? voice_.level : direct_level_;
  set_level(kCard, t, level);
}

void Mixer::dsp_direct(Nanos t, uint8_t value) {
  if (finished_) return;
  t = clamp_time(t);
  bring_voice_to(t);
  direct_level_ = byte_level(value);
  update_card(t);
}

void Mixer::dsp_speaker(Nanos t, bool on) {
  if (finished_) return;
  t = clamp_time(t);
  bring_voice_to(t);
  card_speaker_on_ = on;
  update_card(t);
}

// --- PC speaker -----------------------------------------------------------------

void Mixer::bring_speaker_to(Nanos t) {
  if (tone_hz_ == 0) return;
  const unsigned __int128 half_periods_den = 2 * static_cast<unsigned __int128>(tone_hz_);
  for (;;) {
    const Nanos edge =
        tone_start_ + static_cast<Nanos>(static_cast<unsigned __int128>(next_edge_) * kNanosPerSecond / half_periods_den);
    if (edge >= t) return;
    set_level(kSpeaker, edge, -level_[kSpeaker]);
    ++next_edge_;
  }
}

void Mixer::speaker_tone(Nanos t, uint32_t hz) {
  if (finished_) return;
  t = clamp_time(t);
  bring_speaker_to(t);
  if (!speaker_audible(hz)) {
    tone_hz_ = 0;
    set_level(kSpeaker, t, 0.0);
    return;
  }
  // A new tone starts its period at t; one already sounding keeps its level.
  if (tone_hz_ == 0) set_level(kSpeaker, t, kSpeakerAmplitude);
  tone_hz_ = hz;
  tone_start_ = t;
  next_edge_ = 1;
}

// --- the voice driver's output ----------------------------------------------------

void Mixer::bring_voice_to(Nanos t) {
  Voice& v = voice_;
  while (v.active && !v.paused) {
    if (v.segment >= v.walk.segments.size()) {
      // Past the last segment: an endless repeat goes round again (when the
      // round has a length), anything else has ended.
      const bool loops = v.walk.end == format::VoiceWalk::EndlessRepeat && v.walk.loop_from < v.walk.segments.size() &&
                         std::any_of(v.walk.segments.begin() + static_cast<std::ptrdiff_t>(v.walk.loop_from),
                                     v.walk.segments.end(),
                                     [](const format::VoiceSegment& s) { return s.duration_ns() > 0; });
      if (loops) {
        v.segment = v.walk.loop_from;
        v.frame = 0;
        continue;
      }
      if (v.segment_start >= t) return;
      v.active = false;
      update_card(v.segment_start);
      return;
    }
    const format::VoiceSegment& s = v.walk.segments[v.segment];
    const Nanos end = v.segment_start + static_cast<Nanos>(s.duration_ns());
    if (plays_pcm8(s)) {
      const size_t stride = s.channels;
      for (; v.frame < s.frames; ++v.frame) {
        const Nanos at = v.segment_start + frame_offset(s, v.frame);
        if (at >= t) return;
        const size_t offset = s.data_offset + static_cast<size_t>(v.frame) * stride;
        double sum = 0.0;
        for (size_t c = 0; c < stride; ++c)
          sum += offset + c < v.chain.size() ? byte_level(v.chain[offset + c]) : 0.0;
        v.level = sum / static_cast<double>(stride);
        update_card(at);
      }
    } else if (v.frame == 0) {
      // Silence, and sound the card cannot decode, hold 80h for their length.
      if (v.segment_start >= t) return;
      v.level = 0.0;
      update_card(v.segment_start);
      v.frame = 1;
    }
    if (end > t) return;
    v.segment_start = end;
    ++v.segment;
    v.frame = 0;
  }
}

void Mixer::voice_start(Nanos t, const std::vector<uint8_t>& chain, const format::VoiceWalk& walk) {
  if (finished_) return;
  t = clamp_time(t);
  bring_voice_to(t);
  voice_.active = true;
  voice_.paused = false;
  voice_.chain = chain;
  voice_.walk = walk;
  voice_.segment = 0;
  voice_.frame = 0;
  voice_.segment_start = t;
  voice_.level = 0.0;
}

void Mixer::voice_stop(Nanos t) {
  if (finished_) return;
  t = clamp_time(t);
  bring_voice_to(t);
  voice_.active = false;
  update_card(t);
}

void Mixer::voice_pause(Nanos t) {
  if (finished_) return;
  t = clamp_time(t);
  bring_voice_to(t);
  if (!voice_.active || voice_.paused) return;
  voice_.paused = true;
  voice_.paused_at = t;
  update_card(t);
}

void Mixer::voice_continue(Nanos t) {
  if (finished_) return;
  t = clamp_time(t);
  if (!voice_.active || !voice_.paused) return;
  // The rest of the output plays as if the pause had not been there.
  voice_.segment_start += t - voice_.paused_at;
  voice_.paused = false;
  update_card(t);
}

// --- output -----------------------------------------------------------------------

void Mixer::render_to(int64_t end) {
  if (end <= synth_.rendered()) return;
  if (synth_.at_rest()) {  // a still picture's silence costs no arithmetic
    out_.assign(static_cast<size_t>(end - synth_.rendered()), 0);
    synth_.rest_to(end);
    sink_.frames(out_.data(), out_.size());
    return;
  }
  mixed_.clear();
  synth_.render(end, mixed_);
  out_.resize(mixed_.size());
  const double g = gain();
  for (size_t i = 0; i < mixed_.size(); ++i) {
    const double v = std::nearbyint(limit(mixed_[i] * g));
    if (v >= 32767.0 || v <= -32768.0) ++clipped_;
    out_[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  sink_.frames(out_.data(), out_.size());
}

bool Mixer::silent() const {
  if (tone_hz_ != 0 || (voice_.active && !voice_.paused)) return false;
  // A frame rounds to 0 below half an output unit.
  return synth_.settled(0.5 / gain());
}

void Mixer::advance(Nanos t) {
  if (finished_ || t <= final_time_) return;
  bring_speaker_to(t);
  bring_voice_to(t);
  final_time_ = t;
  render_to(BandLimitedSynth::first_frame_touched(t));
}

void Mixer::finish(Nanos end) {
  if (finished_) return;
  end = std::max(end, final_time_);
  bring_speaker_to(end);
  bring_voice_to(end);
  final_time_ = end;
  render_to(frames_before(end));
  finished_ = true;
}

}  // namespace pc::audio
