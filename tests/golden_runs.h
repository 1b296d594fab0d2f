// The golden runs without the test framework: the rows, the show folder
// each plays, and the record a run leaves (its status, console, trace,
// chosen frames and sound, hashed). tests/golden_test.cpp compares the
// native build's records with tests/golden/runs.txt; tests/web/
// golden_wasm.cpp prints the WebAssembly build's for the same comparison.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace golden {

struct Row {
  const char* name;
  const char* keys;
  bool with_doc;
  bool sound_card;
  std::vector<const char*> shots;  // times, as key scripts write them; the last screen is always taken
};

const std::vector<Row>& rows();

// Writes the row's show into `dir` (which exists and is empty).
void write_show(const std::filesystem::path& dir, const Row& row);

// Runs the show in `dir` as the row says and returns its record,
// "status=S console=H trace=H frames=H1,H2,... sound=N:H"; or a text
// beginning "error: " when the row itself cannot be run. With `trace`, the
// run's whole trace (JSON Lines) is handed back too, to say where a record
// differs.
std::string record_of(const Row& row, const std::filesystem::path& dir, std::string* trace = nullptr);

// The records' hashes: FNV-1a 64, written as 16 hex digits.
uint64_t fnv1a(const void* data, size_t bytes, uint64_t h = 0xCBF29CE484222325ull);
std::string hex(uint64_t v);

}  // namespace golden
