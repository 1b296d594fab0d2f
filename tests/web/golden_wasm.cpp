// The golden runs in the WebAssembly build, run by node: prints one line per
// row, "name record", for tests/web/golden.mjs to compare with the native
// build's stored records (tests/golden/runs.txt). Each show is made in the
// module's own folder, as the page's are.
#include <cstdio>
#include <filesystem>

#include "golden_runs.h"

int main() {
  int failed = 0;
  for (const golden::Row& row : golden::rows()) {
    const std::filesystem::path dir = std::filesystem::path("/golden") / row.name;
    std::filesystem::create_directories(dir);
    golden::write_show(dir, row);
    const std::string record = golden::record_of(row, dir);
    std::printf("%s %s\n", row.name, record.c_str());
    if (record.rfind("error: ", 0) == 0) failed = 1;
  }
  return failed;
}
