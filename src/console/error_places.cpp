#include "console/error_places.hpp"

#include <array>

namespace corvelle {

namespace {

// Fixed numbering: a report names the same place in every build. New files
// go at the end.
constexpr std::array<std::string_view, 24> kSourceFiles = {
    "main.cpp",          "sequence.cpp",      "pages.cpp",        "key_wait.cpp",
    "wait_indicator.cpp", "recovery.cpp",      "entry.cpp",        "dir_search.cpp",
    "required_files.cpp", "recovery_box.cpp",  "proration.cpp",    "handoff.cpp",
    "screen.cpp",        "input.cpp",         "errors.cpp",       "file_table.cpp",
    "module_main.cpp",   "handoff_entry.cpp", "runtime.cpp",      "random_source.cpp",
    "press_demo.cpp",    "chn_probe.cpp",     "shared_state.cpp", "module_header.cpp"};

}  // namespace

int source_file_number(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i)
    if (kSourceFiles[i] == base) return static_cast<int>(i + 1);
  return 0;
}

}  // namespace corvelle
