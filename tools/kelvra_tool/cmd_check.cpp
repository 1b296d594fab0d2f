// kelvra-tool check: whether a show folder will play as intended.
#include <cstdio>

#include "authoring/contact_sheet.h"
#include "authoring/image_io.h"
#include "authoring/show_check.h"
#include "format/picture_file.h"
#include "format/show_files.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

// Checks a show folder and prints one line per finding, then a verdict that also sets the exit
// status. Arguments are vetted first, then check_show builds the whole report in memory, and the
// optional contact sheet is drawn and saved before anything is printed. A sheet that can't be
// saved therefore ends the command without the findings.
constexpr const char* kUsage =
    "usage: kelvra-tool check DIR [--sheet OUT.png [--force]]\n"
    "\n"
    "Checks, file by file, everything the show needs from a folder: the document,\n"
    "eight pictures within their buffers that decode to 64000 pixels with palette\n"
    "values 0..63, three sample files shaped as the D/A path needs and within the\n"
    "buffers of both sound paths, and the voice driver stand-in. Names match\n"
    "without regard to case. Exits 0 only when the show plays as intended on\n"
    "every path.\n"
    "\n"
    "  --sheet OUT.png  also draw a contact sheet: the eight pictures as the screen\n"
    "                   shows them when their fade-in ends, at 4:3, each with its\n"
    "                   slot, buffer, colours and size, and the samples' lengths\n"
    "                   and play order\n"
    "  --force          replace OUT.png if it is there\n";
// The text above names the show's files in words.
static_assert(format::picture_count == 8 && format::sample_count == 3 && format::screen_pixels == 64000);

int check(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  const std::string* sheet = a.value("--sheet");
  // Both tests run before the folder is read, so a bad sheet name or an existing file is refused
  // early. The name is tested first, and neither test runs without --sheet.
  if (sheet && (!tool.named_for(*sheet, ".png", "PNG") || !tool.may_write(a, *sheet))) return kelvra_tool::kExitBadInput;
  const auto report = authoring::check_show(a.positional[0]);
  std::string err;
  authoring::RgbImage contact_sheet;
  // The image is assigned inside the call because its width and height are printed further down.
  // The sheet is saved whatever the report says, so a failing show still gets one.
  if (sheet && !authoring::save_png(*sheet, contact_sheet = authoring::make_contact_sheet(a.positional[0]), err)) {
    tool.error(err);
    return kelvra_tool::kExitBadInput;
  }
  // The verdict stays the last line; where the sheet went comes first.
  if (sheet)
    std::printf("%s: the contact sheet, %dx%d\n", sheet->c_str(), contact_sheet.width, contact_sheet.height);
  for (const auto& l : report.lines) {
    if (l.ok) std::printf("ok     %-12s %s\n", l.file.c_str(), l.text.c_str());
    else std::printf("FAIL   %-12s (%s) %s\n", l.file.c_str(), authoring::path_name(l.path), l.text.c_str());
  }
  // A show that fails shares its exit status with a refused or unsaved sheet; only the printed
  // text tells them apart.
  if (!report.plays_everywhere()) {
    std::printf("%s: the show will not play as intended\n", a.positional[0].c_str());
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: the show plays on every path\n", a.positional[0].c_str());
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("check", "check that a show folder will play as intended", kUsage,
                    {{{"--sheet", OptionSpec::Value}, kelvra_tool::kForce}, 1, 1, "give one folder"}, check);
