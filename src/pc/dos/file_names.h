// How DOS names files: case does not count, and a name never leaves the
// current directory. Shared with the tool that checks a show folder, so that
// both find the same file.
#pragma once
#include <string>
#include <string_view>

namespace pc::dos {

bool same_file_name(std::string_view a, std::string_view b);

// Whether a name can be opened in the current directory: a plain file name,
// never a path.
bool is_plain_file_name(const std::string& name);

}  // namespace pc::dos
