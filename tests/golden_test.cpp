// Golden runs: whole shows on the virtual clock, each compared with a stored
// record of its trace, of chosen frames and of the PC's sound as the mixer
// makes it, so that a change which alters every run alike still shows. `scripts/update-golden.sh` rewrites the record
// on purpose and prints what changed. The rows and their runs are in
// golden_runs.h, which the WebAssembly build runs too (tests/web).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "golden_runs.h"
#include "scratch_dir.h"

namespace golden {
// How a failing row names itself (found by its type's namespace).
void PrintTo(const Row& row, std::ostream* os) { *os << row.name << ": \"" << row.keys << '"'; }
}  // namespace golden

namespace {

namespace fs = std::filesystem;

std::string row_name(const ::testing::TestParamInfo<golden::Row>& info) { return info.param.name; }

class GoldenRun : public ::testing::TestWithParam<golden::Row> {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_golden");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

// The stored record: one line per row, "name status=S console=H trace=H frames=H1,H2,... sound=N:H".
fs::path golden_file() { return fs::path(KELVRA_GOLDEN_DIR) / "runs.txt"; }

std::map<std::string, std::string> read_golden() {
  std::map<std::string, std::string> rows;
  std::ifstream in(golden_file());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    rows[line.substr(0, space)] = line.substr(space + 1);
  }
  return rows;
}

void write_golden_row(const std::string& name, const std::string& record) {
  auto rows = read_golden();
  const auto before = rows.find(name);
  if (before == rows.end()) std::printf("golden: %s added: %s\n", name.c_str(), record.c_str());
  else if (before->second != record)
    std::printf("golden: %s changed:\n  was %s\n  now %s\n", name.c_str(), before->second.c_str(), record.c_str());
  rows[name] = record;
  std::ofstream out(golden_file());
  out << "# Golden runs of tests/golden_test.cpp: the trace's hash, the hashes of\n"
         "# chosen frames (FNV-1a 64 of the RGB image) and the sound's frame count and\n"
         "# hash (48 kHz 16-bit). Rewrite with scripts/update-golden.sh.\n";
  for (const auto& [n, r] : rows) out << n << ' ' << r << '\n';
}

TEST_P(GoldenRun, MatchesTheStoredRecord) {
  const golden::Row& row = GetParam();
  golden::write_show(dir_, row);
  const std::string record = golden::record_of(row, dir_);
  ASSERT_NE(record.rfind("error: ", 0), 0u) << record;

  if (const char* update = std::getenv("KELVRA_UPDATE_GOLDEN"); update && *update) {
    write_golden_row(row.name, record);
    return;
  }
  const auto rows = read_golden();
  const auto stored = rows.find(row.name);
  ASSERT_NE(stored, rows.end()) << "no stored record for " << row.name << "; run scripts/update-golden.sh";
  EXPECT_EQ(stored->second, record) << "the run differs from its stored record; if the change is meant, "
                                       "run scripts/update-golden.sh";
}

INSTANTIATE_TEST_SUITE_P(Shows, GoldenRun, ::testing::ValuesIn(golden::rows()), row_name);

}  // namespace
