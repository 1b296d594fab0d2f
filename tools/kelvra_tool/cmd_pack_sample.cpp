// kelvra-tool pack-sample: a sound made into a show sample file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "authoring/audio.h"
#include "authoring/image_io.h"
#include "authoring/voice_file.h"
#include "cli/suggest.h"
#include "format/show_files.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

// Turns one sound into a sample file. The options are checked first, then the sound is loaded as
// mono at the target rate, levelled, reduced to 8 bits, checked against the longest length a
// sample file holds, wrapped and written. The order matters: the length can only be judged after
// resampling, and the level is set before the reduction to 8 bits. The closing lines report
// figures gathered on the way, so they are printed only after the file is written.
constexpr const char* kUsage =
    "usage: kelvra-tool pack-sample IN OUT [--rate HZ] [--trim] [--peak DBFS] [--gain DB]\n"
    "                               [--no-normalize] [--dither none|triangular|shaped] [--force]\n"
    "\n"
    "Makes a show sample file (a voice file with one unsigned 8-bit sound data block\n"
    "and the terminator) from any sound libsndfile reads (WAV, FLAC, OGG, ...).\n"
    "The sound is mixed to mono, low-passed so that nothing folds back, resampled\n"
    "with libsamplerate's best converter, brought to its peak level and dithered\n"
    "to 8 bits. A sample file holds at most 62993 samples, so that it fits\n"
    "the show's 63000-byte buffer on the sound card path as well as the D/A path.\n"
    "\n"
    "  --rate HZ   sample rate, 4000..22050 (default 8000, the rate the D/A path\n"
    "              plays at whatever the file says)\n"
    "  --trim      cut a longer sound to 62993 samples instead of failing\n"
    "  --peak DBFS bring the loudest sample to this level of the 8-bit range\n"
    "              (default -1: as loud as ordinary desktop sound in the show)\n"
    "  --gain DB   then this much more, or less when negative\n"
    "  --no-normalize  keep the sound's own level (--gain still applies)\n"
    "  --dither KIND   triangular (default), shaped (the noise pushed toward the\n"
    "              top of the band, quieter where the ear is keenest at low\n"
    "              pitches), or none\n"
    "  --force     replace OUT if it is there\n";
// The text above names the show's limits in words.
static_assert(format::max_samples == 62993 && format::sample_buffer_bytes == 63000 && format::dac_rate_hz == 8000);

// A number of decibels, as the whole argument.
std::optional<double> parse_db(const std::string& s) {
  // For an empty string strtod stops at the start, which is also the end, so the test below would
  // accept it as 0 dB.
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The number must use up the whole argument: "-1.5" passes and "3dB" does not. strtod also reads
  // "inf" and "nan", which are refused here, as is anything beyond 120 dB either way.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || std::abs(v) > 120) return std::nullopt;
  return v;
}

int pack_sample(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  // Refuses an existing OUT before the sound is read and resampled.
  if (!tool.may_write(a, a.positional[1])) return kelvra_tool::kExitBadInput;
  uint32_t rate = format::dac_rate_hz;
  if (a.has("--rate")) {
    const auto r = cli::parse_number(*a.value("--rate"), 4000, 22050);
    if (!r) return tool.usage_error("--rate must be 4000..22050 Hz, not '" + *a.value("--rate") + "'");
    rate = static_cast<uint32_t>(*r);
  }
  authoring::Level level;
  level.normalize = !a.has("--no-normalize");
  // Pairs each option with the field it sets, so both share one parser and one error message. An
  // option that is not given leaves the field at the default from Level.
  for (auto [name, field] : {std::pair{"--peak", &level.peak_dbfs}, std::pair{"--gain", &level.gain_db}}) {
    const std::string* given = a.value(name);
    if (!given) continue;
    const auto v = parse_db(*given);
    if (!v) return tool.usage_error(std::string(name) + " must be a number of dB, not '" + *given + "'");
    *field = *v;
  }
  // Full scale is 0 dBFS, so a higher peak could not be held in the samples. --gain has no such
  // limit; what it pushes over full scale is counted as clipped and noted at the end.
  if (level.peak_dbfs > 0) return tool.usage_error("--peak must be at most 0 dBFS");
  auto dither = authoring::Dither::Triangular;
  if (const std::string* d = a.value("--dither")) {
    // "triangular" matches none of these branches and so keeps the default set above. Any other
    // word is an error, with a suggestion added when did_you_mean finds a near one.
    if (*d == "none") dither = authoring::Dither::None;
    else if (*d == "shaped") dither = authoring::Dither::Shaped;
    else if (*d != "triangular") {
      const std::string guess = cli::did_you_mean(*d, {"none", "triangular", "shaped"});
      return tool.usage_error("--dither must be none, triangular or shaped, not '" + *d + "'" +
                              (guess.empty() ? "" : "; " + guess));
    }
  }
  authoring::SoundSource source;
  // The rate is passed in because the samples must already be at the file's rate: the length limit
  // and the header below both depend on it.
  const auto sound = authoring::load_mono(a.positional[0], rate, err, &source);
  if (!sound) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  double gain_db = 0;
  size_t clipped = 0;
  // Returns the levelled sound and fills in the gain applied and the number of clipped samples,
  // both kept for the closing lines.
  const auto levelled = authoring::set_level(*sound, level, gain_db, clipped);
  std::vector<uint8_t> bytes = authoring::to_unsigned8(levelled, 1, dither);
  // A sound can load without error and still hold nothing; this stops it before a file with an
  // empty data block is made.
  if (bytes.empty()) {
    tool.error(a.positional[0] + ": no samples");
    return kelvra_tool::kExitBadInput;
  }
  // Kept from before any trimming, so that the description of the steps can give both the full and
  // the final length.
  const size_t samples = bytes.size();
  // The limit is in samples, so the time it allows depends on the rate: 62993 samples last 7.87 s
  // at 8000 Hz but 2.86 s at 22050 Hz. A lower --rate is therefore another way to make a long
  // sound fit.
  if (bytes.size() > format::max_samples) {
    if (!a.has("--trim")) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "%zu samples at %u Hz, more than the %zu a sample file holds (%.2f s); shorten it or use --trim",
                    bytes.size(), rate, format::max_samples, static_cast<double>(format::max_samples) / rate);
      tool.error(a.positional[0] + ": " + why);
      return kelvra_tool::kExitBadInput;
    }
    // Keeps the start of the sound and drops the rest. The level was set on the whole sound, so
    // the peak printed below, measured on what is left, can be lower than the one asked for.
    bytes.resize(format::max_samples);
  }
  const auto file = authoring::make_sample_file(bytes, rate);
  if (!authoring::write_file(a.positional[1], file, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  // What was done to the sound, then where it went.
  for (const std::string& line : authoring::describe_sound_steps(source, rate, samples, bytes.size()))
    std::printf("%s: %s\n", a.positional[0].c_str(), line.c_str());
  std::printf("%s: %zu samples at %u Hz, %zu bytes, gain %+.1f dB, peak %.1f dBFS\n", a.positional[1].c_str(),
              bytes.size(), rate, file.size(), gain_db, authoring::peak_dbfs(bytes));
  if (clipped) std::printf("note: %zu samples were clipped at full scale\n", clipped);
  // For example, a sound packed at 16000 Hz takes twice as long at 8000 Hz and sounds an octave
  // lower.
  if (rate != format::dac_rate_hz)
    std::printf("note: the D/A path plays every sample at %u Hz, so this one will sound at another speed there\n",
                unsigned{format::dac_rate_hz});
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("pack-sample", "make a show sample file from a WAV, FLAC or OGG sound", kUsage,
                    {{{"--trim", OptionSpec::Flag}, kelvra_tool::kForce, {"--no-normalize", OptionSpec::Flag}, {"--rate", OptionSpec::Value, "8000 11025 16000 22050"}, {"--peak", OptionSpec::Value}, {"--gain", OptionSpec::Value}, {"--dither", OptionSpec::Value, "none triangular shaped"}}, 2, 2, "give IN and OUT"}, pack_sample);
