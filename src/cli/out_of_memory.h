// Both programs' answer to an allocation they cannot get: one line and
// status 1, instead of an abort ("terminate called ... std::bad_alloc").
#pragma once
#include <cstdio>
#include <functional>
#include <string>

namespace cli {

constexpr int kExitOutOfMemory = 1;

// Runs `body` and returns its status; when it runs out of memory (a refused
// allocation, or a size past what a container can hold), prints
// "WHO: out of memory" on `messages` and returns kExitOutOfMemory.
int answer_out_of_memory(const std::string& who, const std::function<int()>& body, std::FILE* messages = stderr);

}  // namespace cli
