// kelvra-tool pack-sample: a sound made into a show sample file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "authoring/audio.h"
#include "authoring/cli.h"
#include "authoring/image_io.h"
#include "authoring/show_files.h"
#include "authoring/voice_file.h"
#include "command.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra-tool pack-sample IN OUT [--rate HZ] [--trim] [--peak DBFS] [--gain DB]\n"
    "                               [--no-normalize] [--dither none|triangular|shaped]\n"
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
    "              pitches), or none\n";

// A number of decibels, as the whole argument.
std::optional<double> parse_db(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v) || std::abs(v) > 120) return std::nullopt;
  return v;
}

int pack_sample(const std::vector<std::string>& argv) {
  authoring::Args a;
  std::string err;
  if (!authoring::parse_args(argv, {"--trim", "--no-normalize"}, {"--rate", "--peak", "--gain", "--dither"}, a, err)) {
    std::fprintf(stderr, "pack-sample: %s\n%s", err.c_str(), kUsage);
    return kelvra_tool::kExitUsage;
  }
  if (a.has("--help")) {
    std::fputs(kUsage, stdout);
    return kelvra_tool::kExitOk;
  }
  if (a.positional.size() != 2) {
    std::fprintf(stderr, "pack-sample: give IN and OUT\n%s", kUsage);
    return kelvra_tool::kExitUsage;
  }
  uint32_t rate = authoring::kDacRateHz;
  if (a.values.count("--rate")) {
    const auto r = authoring::parse_number(a.values["--rate"], 4000, 22050);
    if (!r) {
      std::fprintf(stderr, "pack-sample: --rate must be 4000..22050 Hz, not '%s'\n", a.values["--rate"].c_str());
      return kelvra_tool::kExitUsage;
    }
    rate = static_cast<uint32_t>(*r);
  }
  authoring::Level level;
  level.normalize = !a.has("--no-normalize");
  for (auto [name, field] : {std::pair{"--peak", &level.peak_dbfs}, std::pair{"--gain", &level.gain_db}}) {
    if (!a.values.count(name)) continue;
    const auto v = parse_db(a.values[name]);
    if (!v) {
      std::fprintf(stderr, "pack-sample: %s must be a number of dB, not '%s'\n", name, a.values[name].c_str());
      return kelvra_tool::kExitUsage;
    }
    *field = *v;
  }
  if (level.peak_dbfs > 0) {
    std::fprintf(stderr, "pack-sample: --peak must be at most 0 dBFS\n");
    return kelvra_tool::kExitUsage;
  }
  auto dither = authoring::Dither::Triangular;
  if (a.values.count("--dither")) {
    const std::string& d = a.values["--dither"];
    if (d == "none") dither = authoring::Dither::None;
    else if (d == "shaped") dither = authoring::Dither::Shaped;
    else if (d != "triangular") {
      std::fprintf(stderr, "pack-sample: --dither must be none, triangular or shaped, not '%s'\n", d.c_str());
      return kelvra_tool::kExitUsage;
    }
  }
  const auto sound = authoring::load_mono(a.positional[0], rate, err);
  if (!sound) {
    std::fprintf(stderr, "pack-sample: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  double gain_db = 0;
  size_t clipped = 0;
  const auto levelled = authoring::set_level(*sound, level, gain_db, clipped);
  std::vector<uint8_t> bytes = authoring::to_unsigned8(levelled, 1, dither);
  if (bytes.empty()) {
    std::fprintf(stderr, "pack-sample: %s: no samples\n", a.positional[0].c_str());
    return kelvra_tool::kExitBadInput;
  }
  if (bytes.size() > authoring::kMaxSamples) {
    if (!a.has("--trim")) {
      std::fprintf(stderr,
                   "pack-sample: %s: %zu samples at %u Hz, more than the %zu a sample file holds "
                   "(%.2f s); shorten it or use --trim\n",
                   a.positional[0].c_str(), bytes.size(), rate, authoring::kMaxSamples,
                   static_cast<double>(authoring::kMaxSamples) / rate);
      return kelvra_tool::kExitBadInput;
    }
    bytes.resize(authoring::kMaxSamples);
  }
  const auto file = authoring::make_sample_file(bytes, rate);
  if (!authoring::write_file(a.positional[1], file, err)) {
    std::fprintf(stderr, "pack-sample: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: %zu samples at %u Hz, %zu bytes, gain %+.1f dB, peak %.1f dBFS\n", a.positional[1].c_str(),
              bytes.size(), rate, file.size(), gain_db, authoring::peak_dbfs(bytes));
  if (clipped) std::printf("note: %zu samples were clipped at full scale\n", clipped);
  if (rate != authoring::kDacRateHz)
    std::printf("note: the D/A path plays every sample at 8000 Hz, so this one will sound at another speed there\n");
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("pack-sample", "make a show sample file from a WAV, FLAC or OGG sound", pack_sample);
