#include "console/error_places.hpp"

#include <array>
#include <source_location>

namespace corvelle {

namespace {

// Fixed numbering: a report names the same place in every build. New files
// go at the end; a file that is gone keeps its number, which is never given
// again. Every source file above the engine and the host is here (a test
// walks the tree): the layers below the console cannot raise.
constexpr std::array<std::string_view, 47> kSourceFiles = {
    "src/main.cpp",                                 // 1
    "src/flow/sequence.cpp",                        // 2
    "src/flow/pages.cpp",                           // 3
    "src/flow/key_wait.cpp",                        // 4
    "src/flow/wait_indicator.cpp",                  // 5
    "src/flow/recovery.cpp",                        // 6, gone: the box is in one home now
    "src/datapath/entry.cpp",                       // 7
    "src/datapath/dir_search.cpp",                  // 8
    "src/datapath/required_files.cpp",              // 9
    "src/datapath/recovery_box.cpp",                // 10, gone
    "src/prorate/proration.cpp",                    // 11
    "src/handoff/handoff.cpp",                      // 12
    "src/console/screen.cpp",                       // 13
    "src/console/input.cpp",                        // 14
    "src/console/errors.cpp",                       // 15
    "src/console/file_table.cpp",                   // 16
    "src/program/module_main.cpp",                  // 17
    "src/handoff/handoff_entry.cpp",                // 18
    "src/console/runtime.cpp",                      // 19
    "src/prorate/random_source.cpp",                // 20
    "tools/press-demo/press_demo.cpp",              // 21
    "tools/chn-probe/chn_probe.cpp",                // 22
    "src/handoff/shared_state.cpp",                 // 23
    "src/handoff/module_header.cpp",                // 24
    "tools/mkchn/main.cpp",                         // 25
    "src/console/error_places.cpp",                 // 26
    "src/flow/page_texts.cpp",                      // 27
    "src/handoff/crc32.cpp",                        // 28
    "src/flow/recovery_box.cpp",                    // 29
    "src/api/api_console.cpp",                      // 30
    "src/api/api_errors.cpp",                       // 31
    "src/api/api_files.cpp",                        // 32
    "src/api/api_handoff.cpp",                      // 33
    "src/api/api_keyboard.cpp",                     // 34
    "src/api/api_module.cpp",                       // 35
    "src/api/api_random.cpp",                       // 36
    "examples/next-module/next_module.cpp",         // 37
    "src/console/dos_errors.cpp",                   // 38
    "src/console/file_reads.cpp",                   // 39
    "src/console/file_records.cpp",                 // 40
    "src/api/api_search.cpp",                       // 41
    "examples/next-module/second_module.cpp",       // 42
    "examples/next-module/tests/example_test.cpp",  // 43
    "examples/next-module/press_run.cpp",           // 44
    "tools/demo-dir/demo_dir.cpp",                  // 45
    "src/console/output.cpp",                       // 46
    "src/console/error_report.cpp",                 // 47
};

constexpr std::string_view kThisFile = "src/console/error_places.cpp";

}  // namespace

std::string_view source_root() {
  // This file's own name, less its place in the tree: every file of the
  // build is named the same way.
  static const std::string_view root = [] {
    std::string_view self = std::source_location::current().file_name();
    // Moved without kThisFile following it: no other name starts with this
    // one, so nothing matches (and the table's test fails).
    if (!self.ends_with(kThisFile)) return self;
    return self.substr(0, self.size() - kThisFile.size());
  }();
  return root;
}

int source_file_number(std::string_view path) {
  std::string_view root = source_root();
  if (!path.starts_with(root)) return 0;
  path.remove_prefix(root.size());
  for (std::size_t i = 0; i < kSourceFiles.size(); ++i)
    if (kSourceFiles[i] == path) return static_cast<int>(i + 1);
  return 0;
}

}  // namespace corvelle
