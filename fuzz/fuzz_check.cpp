// `check` on a show folder with one file replaced by the input (the first
// byte picks which): every file gets its line and nothing is read past.
#include <cstddef>
#include <cstdint>

#include "authoring/show_check.h"
#include "small_show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::SmallShow show;
  if (size < 1) return 0;
  show.replace(data[0] % fuzz::kReplaceableFiles, {data + 1, size - 1});
  const authoring::CheckReport report = authoring::check_show(show.dir());
  if (report.lines.size() < 13) __builtin_trap();
  return 0;
}
