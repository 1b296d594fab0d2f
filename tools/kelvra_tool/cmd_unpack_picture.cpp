// kelvra-tool unpack-picture: a show picture file back to PNG, decoded as the
// show decodes it.
#include <algorithm>
#include <cstdio>

#include "authoring/image_io.h"
#include "authoring/input_limits.h"
#include "authoring/picture_fit.h"
#include "authoring/show_check.h"
#include "format/show_files.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool unpack-picture IN OUT.png [--aspect] [--slot N] [--force]\n"
    "\n"
    "Decodes a show picture file exactly as the show does (its palette is the one\n"
    "the fade-in ends on) and writes it as PNG, 320x200 as stored. A file that\n"
    "would not play as intended (check's picture tests, in the largest buffer or\n"
    "slot N's) is still written as the show would show it, with what is wrong on\n"
    "standard error and exit status 1.\n"
    "\n"
    "  --aspect   write it as the 4:3 display shows it, 320x240\n"
    "  --slot N   test it against slot N's buffer (0..7)\n"
    "  --force    replace OUT.png if it is there, and exit 0 even when the file\n"
    "             would not play as intended\n";

int unpack_picture(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  const std::string& in = a.positional[0];
  const std::string& out = a.positional[1];
  // Without --slot the largest buffer is the measure, so a picture is not faulted for its size
  // while some slot could still hold it.
  size_t budget = *std::max_element(format::picture_budgets.begin(), format::picture_budgets.end());
  if (const std::string* slot = a.value("--slot")) {
    const auto n = cli::parse_number(*slot, 0, 7);
    if (!n) return tool.usage_error("--slot must be 0..7, not '" + *slot + "'");
    // The parsed number is the index itself: --slot 3 tests against picture_budgets[3], and 8 was
    // refused above.
    budget = format::picture_budgets[*n];
  }
  // Both refusals come before IN is read, so a bad OUT costs no decoding and leaves an existing
  // file as it was.
  if (!tool.named_for(out, ".png", "PNG") || !tool.may_write(a, out)) return kelvra_tool::kExitBadInput;
  std::string err;
  std::vector<uint8_t> file;
  authoring::RgbImage img;
  if (!authoring::read_file(in, authoring::kMostShowFileBytes, file, err) || !authoring::picture_to_rgb(file, img, err)) {
    // rfind with position 0 matches at the start alone, so this is a prefix test: a message that
    // already begins with the path does not get it twice.
    if (err.rfind(in, 0) != 0) err = in + ": " + err;
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  // The tests take the file's bytes and not img, so --aspect has no bearing on them. What they
  // find is reported but does not stop the PNG from being written.
  const auto problems = authoring::picture_problems(file, budget);
  for (const std::string& problem : problems) tool.error(in + ": " + problem);
  if (a.has("--aspect")) img = authoring::stretch_to_aspect(img);
  if (!authoring::save_png(out, img, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: %dx%d, as the %s shows it when its fade-in ends\n", out.c_str(), img.width, img.height,
              a.has("--aspect") ? "4:3 display" : "show");
  // For a picture with one problem, the PNG is written either way; the exit status is 1 without
  // --force and 0 with it. The problem itself is printed in both cases.
  if (!problems.empty() && !a.has("--force")) {
    tool.error(out + " shows what the show would show, but " + in + " would not play as intended");
    return kelvra_tool::kExitBadInput;
  }
  return kelvra_tool::kExitOk;
}

}  // namespace

// The two 2s are the least and most positional arguments, which is why unpack_picture may index
// positional[0] and [1] without a check of its own.
KELVRA_TOOL_COMMAND("unpack-picture", "write a show picture file as PNG", kUsage,
                    {{{"--aspect", OptionSpec::Flag}, {"--slot", OptionSpec::Value, "0 1 2 3 4 5 6 7"}, kelvra_tool::kForce}, 2, 2,
                     "give IN and OUT.png"},
                    unpack_picture);
