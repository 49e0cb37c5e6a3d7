#pragma once
// Next-module files for the hand-off: tools packed by the real mkchn, and plain file I/O
// for the tests that put them in place or break them.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvelle::e2e {

// mkchn's output for a tool built next to the program ("chn-probe", "press-demo"), made once
// per test process. Throws when mkchn fails.
const std::string& packed_module(std::string_view tool);

// mkchn's output for any program file. Throws when mkchn fails.
std::string packed_program(const std::filesystem::path& program);
std::string read_bytes(const std::filesystem::path& file);  // throws when it cannot be read
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace corvelle::e2e
