#pragma once
// The error report's address: which source file, which line.
#include <string_view>

namespace corvelle {

// The number of a source file of this project in its fixed table, from the
// name the compiler gave it (std::source_location); 0 for any other file.
int source_file_number(std::string_view path);

// The root of the source tree as the compiler named it ("" when the build
// passes names relative to it): what a project file's name starts with.
std::string_view source_root();

}  // namespace corvelle
