// kelvra-tool unpack-picture: a show picture file back to PNG, decoded as the
// show decodes it.
#include <cstdio>

#include "authoring/cli.h"
#include "authoring/image_io.h"
#include "authoring/picture_fit.h"
#include "command.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra-tool unpack-picture IN OUT.png [--aspect]\n"
    "\n"
    "Decodes a show picture file exactly as the show does (its palette is the one\n"
    "the fade-in ends on) and writes it as PNG, 320x200 as stored.\n"
    "\n"
    "  --aspect   write it as the 4:3 display shows it, 320x240\n";

int unpack_picture(const std::vector<std::string>& argv) {
  authoring::Args a;
  std::string err;
  if (!authoring::parse_args(argv, {"--aspect"}, {}, a, err)) {
    std::fprintf(stderr, "unpack-picture: %s\n%s", err.c_str(), kUsage);
    return kelvra_tool::kExitUsage;
  }
  if (a.has("--help")) {
    std::fputs(kUsage, stdout);
    return kelvra_tool::kExitOk;
  }
  if (a.positional.size() != 2) {
    std::fprintf(stderr, "unpack-picture: give IN and OUT.png\n%s", kUsage);
    return kelvra_tool::kExitUsage;
  }
  std::vector<uint8_t> file;
  authoring::RgbImage img;
  if (!authoring::read_file(a.positional[0], file, err) || !authoring::picture_to_rgb(file, img, err)) {
    if (err.rfind(a.positional[0], 0) != 0) err = a.positional[0] + ": " + err;
    std::fprintf(stderr, "unpack-picture: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  if (a.has("--aspect")) img = authoring::stretch_to_aspect(img);
  if (!authoring::save_png(a.positional[1], img, err)) {
    std::fprintf(stderr, "unpack-picture: %s\n", err.c_str());
    return kelvra_tool::kExitBadInput;
  }
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("unpack-picture", "write a show picture file as PNG", unpack_picture);
