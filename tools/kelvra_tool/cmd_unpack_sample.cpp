// kelvra-tool unpack-sample: any voice file back to WAV.
#include <cstdio>

#include "authoring/audio.h"
#include "authoring/image_io.h"
#include "authoring/input_limits.h"
#include "authoring/voice_file.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool unpack-sample IN OUT.wav [--force]\n"
    "\n"
    "Reads a voice file block by block (sound data, continuation, silence, marker,\n"
    "text, repeat, end repeat, extended, new format, terminator) and writes what it\n"
    "plays as a 16-bit WAV file at the rate of its first sound.\n";

// Every failure returns kExitBadInput before the WAV is begun, except a failure of the write
// itself.
int unpack_sample(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  // The output's name and --force are settled first, so a refusal comes before the voice file is
  // opened.
  if (!tool.named_for(a.positional[1], ".wav", "WAV") || !tool.may_write(a, a.positional[1]))
    return kelvra_tool::kExitBadInput;
  std::vector<uint8_t> file;
  if (!authoring::read_file(a.positional[0], authoring::kMostVoiceFileBytes, file, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  authoring::DecodedVoice v;
  if (!authoring::decode_voice_file(file, v, err)) {
    tool.error(a.positional[0] + ": " + err);
    return kelvra_tool::kExitBadInput;
  }
  // Warnings go to standard error but leave the exit status at 0: the decoded sound is still
  // written.
  for (const auto& w : v.warnings) tool.error(a.positional[0] + ": " + w);
  if (!authoring::write_wav16(a.positional[1], v.frames, v.channels, v.rate_hz, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  // v.frames counts single values across channels, hence the division: 88200 values in 2 channels
  // are printed as 44100 frames.
  std::printf("%s: %zu frames at %u Hz\n", a.positional[1].c_str(), v.frames.size() / v.channels, v.rate_hz);
  return kelvra_tool::kExitOk;
}

}  // namespace

// The count 2, 2 guarantees both positionals that unpack_sample indexes.
KELVRA_TOOL_COMMAND("unpack-sample", "write a voice file as WAV", kUsage,
                    {{kelvra_tool::kForce}, 2, 2, "give IN and OUT.wav"}, unpack_sample);
