// kelvra-tool pack-picture: a PNG or JPEG made into a show picture file that
// fits its slot's buffer.
#include <chrono>
#include <cstdio>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"
#include "authoring/picture_report.h"
#include "format/show_files.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

// Turns one image into a picture file in stages: the options set a byte budget, the image is
// loaded and laid out for the screen, fit_picture searches for the best file within the budget,
// and the result is written. Each stage can end the command with a message and an error status.
// Standard output is used only once the file has been written, so a failed run prints no result
// there.
constexpr const char* kUsage =
    "usage: kelvra-tool pack-picture IN OUT (--slot N | --budget BYTES) [--smooth] [--crop]\n"
    "                                [--eye] [--report] [--force]\n"
    "\n"
    "Makes a show picture file (palette and PackBits image) from a PNG or JPEG.\n"
    "A 320x200 image is taken as laid out for the screen; any other is fitted into\n"
    "the 4:3 display with black bars (or --crop to fill it) and squashed to 320x200.\n"
    "The 256 colours start from a palette clustered from the runs the budget\n"
    "allows (or libimagequant's, where it does better), in the DAC's 6 bits; the\n"
    "indices and packets are chosen for the least error that fits the budget,\n"
    "then the colours are moved to the runs they got and the indices chosen\n"
    "again, while the picture gets better.\n"
    "\n"
    "  --slot N         fit the buffer of picture N (0..7: 16000, 44000, 27000,\n"
    "                   21000, 19000, 39000, 42000, 52000 bytes)\n"
    "  --budget BYTES   fit this many bytes, palette included\n"
    "  --smooth         carry part of each row's error to the next row: smoother\n"
    "                   gradients at the same size\n"
    "  --crop           fill the 4:3 display instead of adding black bars\n"
    "  --eye            weigh errors in brightness over errors in colour, as the\n"
    "                   eye does (the PSNR printed is still plain RGB)\n"
    "  --report         also print SSIM, colours used and time\n"
    "  --force          replace OUT if it is there\n";

int pack_picture(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  // The two flags are equal when both options are given or neither is, so this one test refuses
  // both mistakes. After it, the else branch below can rely on --budget having a value.
  if (a.has("--slot") == a.has("--budget")) return tool.usage_error("give one of --slot or --budget");
  // Asked before the image is loaded and fitted, so an OUT that may not be replaced is refused
  // before the slow work.
  if (!tool.may_write(a, a.positional[1])) return kelvra_tool::kExitBadInput;
  authoring::FitOptions o;
  o.smooth = a.has("--smooth");
  if (a.has("--eye")) o.measure = authoring::ErrorMeasure::Eye;
  if (a.has("--slot")) {
    const auto slot = cli::parse_number(*a.value("--slot"), 0, 7);
    if (!slot) return tool.usage_error("--slot must be 0..7, not '" + *a.value("--slot") + "'");
    // The range check above keeps this index within the eight slots; slot 2, for example, has
    // 27000 bytes by the usage text.
    o.budget = format::picture_budgets[*slot];
  } else {
    const auto b = cli::parse_number(*a.value("--budget"), 1, 65535);
    if (!b) return tool.usage_error("--budget must be 1..65535 bytes, not '" + *a.value("--budget") + "'");
    o.budget = *b;
  }
  authoring::RgbImage in;
  std::vector<std::string> warnings;
  int orientation = 1;
  // A picture can load and still give warnings, so they are printed before the result is looked
  // at, and a failed load shows them too.
  const bool loaded = authoring::load_image(a.positional[0], in, err, &warnings, &orientation);
  for (const std::string& w : warnings) tool.error(w);
  if (!loaded) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  const auto screen = authoring::fit_to_screen(in, a.has("--crop"));
  // Only the fit is timed; loading and the layout for the screen are left out of the time in the
  // report. The steady clock keeps a change of the system time from spoiling the figure.
  const auto started = std::chrono::steady_clock::now();
  const auto r = authoring::fit_picture(screen, o, err);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (!r) {
    // The input's name is put in front because the message from the fit is printed after it as the
    // reason.
    tool.error(a.positional[0] + ": " + err);
    return kelvra_tool::kExitBadInput;
  }
  if (!authoring::write_file(a.positional[1], r->file, err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  // What was done to the picture, then where it went.
  for (const std::string& line : authoring::describe_layout(in.width, in.height, orientation, a.has("--crop")))
    std::printf("%s: %s\n", a.positional[0].c_str(), line.c_str());
  std::printf("%s: %zu of %zu bytes, PSNR %.2f dB\n", a.positional[1].c_str(), r->file.size(), o.budget,
              r->psnr_db);
  // The report compares the result with the laid-out screen picture, not with the image as loaded,
  // so bars, cropping and scaling do not count as errors. The budget goes along because the
  // options are not part of the result.
  if (a.has("--report"))
    std::fputs(authoring::format_report(authoring::report_picture(screen, *r, o.budget, took.count())).c_str(), stdout);
  return kelvra_tool::kExitOk;
}

}  // namespace

// Exactly two positional arguments are required, which is what lets the function index IN and OUT
// without checking.
KELVRA_TOOL_COMMAND("pack-picture", "make a show picture file from a PNG or JPEG", kUsage,
                    {{{"--smooth", OptionSpec::Flag}, {"--crop", OptionSpec::Flag}, {"--eye", OptionSpec::Flag}, {"--report", OptionSpec::Flag}, kelvra_tool::kForce, {"--slot", OptionSpec::Value, "0 1 2 3 4 5 6 7"}, {"--budget", OptionSpec::Value}}, 2, 2, "give IN and OUT"}, pack_picture);
