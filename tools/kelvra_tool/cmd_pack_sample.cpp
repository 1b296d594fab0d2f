// kelvra-tool pack-sample: a sound made into a show sample file.
#include <cstdio>

#include "authoring/audio.h"
#include "authoring/image_io.h"
#include "authoring/show_files.h"
#include "authoring/voice_file.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool pack-sample IN OUT [--rate HZ] [--trim]\n"
    "\n"
    "Makes a show sample file (a voice file with one unsigned 8-bit sound data block\n"
    "and the terminator) from any sound libsndfile reads (WAV, FLAC, OGG, ...).\n"
    "The sound is mixed to mono, resampled with libsamplerate's best converter and\n"
    "dithered to 8 bits. A sample file holds at most 62993 samples, so that it fits\n"
    "the show's 63000-byte buffer on the sound card path as well as the D/A path.\n"
    "\n"
    "  --rate HZ   sample rate, 4000..22050 (default 8000, the rate the D/A path\n"
    "              plays at whatever the file says)\n"
    "  --trim      cut a longer sound to 62993 samples instead of failing\n";

int pack_sample(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  uint32_t rate = authoring::kDacRateHz;
  if (a.has("--rate")) {
    const auto r = cli::parse_number(*a.value("--rate"), 4000, 22050);
    if (!r) return tool.usage_error("--rate must be 4000..22050 Hz, not '" + *a.value("--rate") + "'");
    rate = static_cast<uint32_t>(*r);
  }
  const auto sound = authoring::load_mono(a.positional[0], rate, err);
  if (!sound) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  std::vector<uint8_t> bytes = authoring::to_unsigned8(*sound);
  if (bytes.empty()) {
    tool.error(a.positional[0] + ": no samples");
    return kelvra_tool::kExitBadInput;
  }
  if (bytes.size() > authoring::kMaxSamples) {
    if (!a.has("--trim")) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "%zu samples at %u Hz, more than the %zu a sample file holds (%.2f s); shorten it or use --trim",
                    bytes.size(), rate, authoring::kMaxSamples, static_cast<double>(authoring::kMaxSamples) / rate);
      tool.error(a.positional[0] + ": " + why);
      return kelvra_tool::kExitBadInput;
    }
    bytes.resize(authoring::kMaxSamples);
  }
  const auto file = authoring::make_sample_file(bytes, rate);
  if (!authoring::write_file(a.positional[1], file, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: %zu samples at %u Hz, %zu bytes\n", a.positional[1].c_str(), bytes.size(), rate, file.size());
  if (rate != authoring::kDacRateHz)
    std::printf("note: the D/A path plays every sample at 8000 Hz, so this one will sound at another speed there\n");
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("pack-sample", "make a show sample file from a WAV, FLAC or OGG sound", kUsage,
                    {{{"--trim", OptionSpec::Flag}, {"--rate", OptionSpec::Value}}, 2, 2, "give IN and OUT"}, pack_sample);
