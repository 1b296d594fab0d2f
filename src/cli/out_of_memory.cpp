/*
 * Runs a body, turns its two allocation exceptions into one line and a status, and lets other
 * exceptions through.
 */
#include "cli/out_of_memory.h"

#include <new>
#include <stdexcept>

namespace cli {

int answer_out_of_memory(const std::string& who, const std::function<int()>& body, std::FILE* messages) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::fprintf(messages, "%s: out of memory\n", who.c_str());
  return kExitOutOfMemory;
}

}  // namespace cli
