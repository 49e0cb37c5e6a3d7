#pragma once
// What chn-probe found when it started as the next module, read from its HANDOFF.JSON.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvelle::e2e {

struct HandoffReport {
  bool entered_by_handoff = false;
  std::string module_name;  // its argv[0]
  std::string data_path;    // the bytes as received
  std::array<std::array<int, 80>, 25> chars{};
  std::array<std::array<int, 80>, 25> attrs{};
  int cursor_row = 0;
  int cursor_col = 0;
  int attribute = -1;
  bool cursor_shown = true;
  int open_files = -1;
  int last_error = -1;
  bool trap_armed = true;
  std::vector<std::string> pending_keys;  // key strings, in the order polled
  std::vector<double> random;             // the next three values
};

// The report in `dir`; nullopt with the reason in `why` when it is missing or malformed
// (every key must be there, with the right kind of value).
std::optional<HandoffReport> read_handoff_report(const std::filesystem::path& dir, std::string& why);

}  // namespace corvelle::e2e
