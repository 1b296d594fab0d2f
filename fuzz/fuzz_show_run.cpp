// A whole headless run of the show with one of its files replaced by the
// input: the first byte picks the file (11 data files and the driver) and
// the menu path (the sound card, the D/A converter, none); the rest is the
// file. Whatever the file holds, the show ends (its own message or the
// orderly end) without a sanitizer report, and the run says how.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hosts/headless/run.h"
#include "hosts/keys/key_script.h"
#include "show/show.h"
#include "small_show.h"

namespace {

fuzz::SmallShow& small_show() {
  static fuzz::SmallShow show;
  return show;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t file = data[0] % fuzz::kReplaceableFiles;
  const char menu_key = "125"[(data[0] / fuzz::kReplaceableFiles) % 3];
  small_show().replace(file, {data + 1, size - 1});

  headless::RunOptions options;
  options.machine.dir = small_show().dir().string();
  std::string error;
  // Ctrl-Break during the first picture's fade-in, with the samples
  // playing: the orderly shutdown, the timer given back and the clock put
  // right. A few seconds of the show, so that each input runs fast.
  if (!keys::parse_key_script(std::string(1, menu_key) + " +2.5s ctrl-break", options.keys, error)) __builtin_trap();
  headless::RunOutput output;
  output.console = [](const char*, size_t) {};
  output.message = [](const std::string&) {};
  const int status = headless::run_headless(show::program(), options, output);
  // The show's own ends are status 0; a run never waits on a script that ran out.
  if (status != 0) __builtin_trap();
  return 0;
}
