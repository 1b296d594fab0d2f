// The emulated PC's sound, as the user hears it: every source rendered at
// 48 kHz, 16 bits, mono.
//
// Sources, each a held level in byte units (80h is the middle):
//   the three printer-port D/A converters (278h, 378h, 3BCh);
//   the Sound Blaster's DAC, fed by the DSP's direct output (command 10h) or
//     by the voice driver's output, and heard only while the DSP's speaker
//     is on;
//   the PC speaker's square wave.
// Every change is a band-limited step at its exact timeline time; the sum
// goes through the DC blocker and is scaled so that one source at its full
// swing stays linear just under full scale. Several loud sources at once
// are bent smoothly below the 16-bit limit: nothing ever clips.
//
// The mixer runs on the machine's thread. It hands finished frames to a
// FrameSink: a WAV file for headless runs, an AudioRing for a real-time host.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/audio/band_limited.h"
#include "pc/audio/audio_out.h"

namespace pc::audio {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Frames in order, each final, 48 kHz mono.
  virtual void frames(const int16_t* data, size_t count) = 0;
};

struct MixerConfig {
  // The DC blocker's corner. 0 turns it off (only for measuring the steps).
  double dc_cutoff_hz = 10.0;
};

// The PC speaker is heard only for tones that its timer can make and that
// an ear can hear.
constexpr uint32_t kSpeakerMinHz = 20;
constexpr uint32_t kSpeakerMaxHz = 20'000;
constexpr bool speaker_audible(uint32_t hz) { return hz >= kSpeakerMinHz && hz <= kSpeakerMaxHz; }

class Mixer final : public AudioOut {
 public:
  static constexpr int kSources = 5;
  // One source swings over 255 byte units; a PC speaker tone over 254.
  static constexpr double kSourceSwing = 255.0;
  static constexpr double kSpeakerAmplitude = 127.0;
  // Output units: linear up to kLinearLimit, never past kOutputLimit.
  static constexpr double kLinearLimit = 31'000.0;
  static constexpr double kOutputLimit = 32'766.0;

  explicit Mixer(FrameSink& sink, MixerConfig config = {});

  void printer_dac(int index, Nanos t, uint8_t value) override;
  void dsp_direct(Nanos t, uint8_t value) override;
  void dsp_speaker(Nanos t, bool on) override;
  void speaker_tone(Nanos t, uint32_t hz) override;
  void voice_start(Nanos t, const std::vector<uint8_t>& chain, const format::VoiceWalk& walk) override;
  void voice_stop(Nanos t) override;
  void voice_pause(Nanos t) override;
  void voice_continue(Nanos t) override;
  void advance(Nanos t) override;

  // The run has ended at `end`: renders every frame before it and hands the
  // rest to the sink. Later calls change nothing.
  void finish(Nanos end);

  // Output units per byte unit: one source's widest swing, after the
  // band-limited steps' overshoot and the DC blocker, reaches kLinearLimit.
  static double gain();
  // The output curve: the identity up to kLinearLimit, then bent smoothly
  // towards kOutputLimit, which it never reaches.
  static double limit(double v);
  int64_t frames_out() const { return synth_.rendered(); }
  // Every frame from here on is 0 until the next call from the PC: no tone
  // or voice plays by itself and what sounded has died away.
  bool silent() const;
  // Frames that reached the 16-bit limit (kept at 0 by the gain and the
  // curve; counted so that a test can prove it).
  int64_t clipped_frames() const { return clipped_; }

 private:
  enum Source { kPrinter0, kPrinter1, kPrinter2, kCard, kSpeaker };

  void set_level(Source s, Nanos t, double level);
  Nanos clamp_time(Nanos t) const { return t < final_time_ ? final_time_ : t; }
  void bring_speaker_to(Nanos t);
  void bring_voice_to(Nanos t);
  void update_card(Nanos t);
  void render_to(int64_t end);

  FrameSink& sink_;
  BandLimitedSynth synth_;
  std::array<double, kSources> level_{};  // what each source now outputs
  Nanos final_time_ = 0;                  // advance() has reached this
  bool finished_ = false;
  int64_t clipped_ = 0;
  std::vector<double> mixed_;
  std::vector<int16_t> out_;

  // The Sound Blaster DAC.
  bool card_speaker_on_ = false;
  double direct_level_ = 0.0;

  // The PC speaker: edge k of the tone falls at tone_start_ + k * 1e9 / (2 hz).
  uint32_t tone_hz_ = 0;
  Nanos tone_start_ = 0;
  int64_t next_edge_ = 0;

  // The voice driver's output.
  struct Voice {
    bool active = false;
    bool paused = false;
    std::vector<uint8_t> chain;
    format::VoiceWalk walk;
    size_t segment = 0;
    uint32_t frame = 0;        // next frame of the segment to output
    Nanos segment_start = 0;   // timeline time of the segment's frame 0
    Nanos paused_at = 0;
    double level = 0.0;        // the frame being held
  } voice_;
};

}  // namespace pc::audio
