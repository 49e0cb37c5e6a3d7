#pragma once
// The error report's address: which source file, which line.
#include <string_view>

namespace corvelle {

// The number of a source file in the program's fixed table, 0 if unknown.
int source_file_number(std::string_view path);

}  // namespace corvelle
