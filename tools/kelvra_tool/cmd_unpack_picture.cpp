// kelvra-tool unpack-picture: a show picture file back to PNG, decoded as the
// show decodes it.
#include <cstdio>

#include "authoring/image_io.h"
#include "authoring/input_limits.h"
#include "authoring/picture_fit.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool unpack-picture IN OUT.png [--aspect]\n"
    "\n"
    "Decodes a show picture file exactly as the show does (its palette is the one\n"
    "the fade-in ends on) and writes it as PNG, 320x200 as stored.\n"
    "\n"
    "  --aspect   write it as the 4:3 display shows it, 320x240\n";

int unpack_picture(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  std::vector<uint8_t> file;
  authoring::RgbImage img;
  if (!authoring::read_file(a.positional[0], authoring::kMostShowFileBytes, file, err) || !authoring::picture_to_rgb(file, img, err)) {
    if (err.rfind(a.positional[0], 0) != 0) err = a.positional[0] + ": " + err;
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  if (a.has("--aspect")) img = authoring::stretch_to_aspect(img);
  if (!authoring::save_png(a.positional[1], img, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("unpack-picture", "write a show picture file as PNG", kUsage,
                    {{{"--aspect", OptionSpec::Flag}}, 2, 2, "give IN and OUT.png"}, unpack_picture);
