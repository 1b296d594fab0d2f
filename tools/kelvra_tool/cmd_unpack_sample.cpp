// kelvra-tool unpack-sample: any voice file back to WAV.
#include <cstdio>

#include "authoring/audio.h"
#include "authoring/cli.h"
#include "authoring/image_io.h"
#include "authoring/voice_file.h"
#include "command.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra-tool unpack-sample IN OUT.wav\n"
    "\n"
    "Reads a voice file block by block (sound data, continuation, silence, marker,\n"
    "text, repeat, end repeat, extended, new format, terminator) and writes what it\n"
    "plays as a 16-bit WAV file at the rate of its first sound.\n";

int unpack_sample(const std::vector<std::string>& argv) {
  authoring::Args a;
  std::string err;
  if (!authoring::parse_args(argv, {}, {}, a, err)) {
    std::fprintf(stderr, "unpack-sample: %s\n%s", err.c_str(), kUsage);
    return kelvra_tool::kExitUsage;
  }
  if (a.has("--help")) {
    std::fputs(kUsage, stdout);
    return kelvra_tool::kExitOk;
  }
  if (a.positional.size() != 2) {
    std::fprintf(stderr, "unpack-sample: give IN and OUT.wav\n%s", kUsage);
    return kelvra_tool::kExitUsage;
  }
  std::vector<uint8_t> file;
  if (!authoring::read_file(a.positional[0], file, err)) {
    std::fprintf(stderr, "unpack-sample: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  authoring::DecodedVoice v;
  if (!authoring::decode_voice_file(file, v, err)) {
    std::fprintf(stderr, "unpack-sample: %s: %s\n", a.positional[0].c_str(), err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  for (const auto& w : v.warnings) std::fprintf(stderr, "unpack-sample: %s: %s\n", a.positional[0].c_str(), w.c_str());
  if (!authoring::write_wav16(a.positional[1], v.frames, v.channels, v.rate_hz, err)) {
    std::fprintf(stderr, "unpack-sample: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: %zu frames at %u Hz\n", a.positional[1].c_str(), v.frames.size() / v.channels, v.rate_hz);
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("unpack-sample", "write a voice file as WAV", unpack_sample);
