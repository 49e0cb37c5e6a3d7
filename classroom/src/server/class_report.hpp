#pragma once
// The class report: each student with where their run stands, when it
// started and ended, and the proration table their last pass left in their
// data directory. As CSV for a spreadsheet and as JSON for scripts.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace classroom {

constexpr int kProrationPairs = 11;
using ProrationTable = std::array<std::array<int, 2>, kProrationPairs>;

struct ReportRow {
  std::string name;
  std::string state;  // in words, as the teacher's page shows it
  std::optional<std::chrono::system_clock::time_point> started;
  std::optional<std::chrono::system_clock::time_point> ended;
  std::optional<ProrationTable> table;
};

// The table in a PRORAT.DAT file: eleven "d,d" lines, CR LF each, nothing
// else. Nothing when the file is missing, not a plain file or not so made.
std::optional<ProrationTable> read_proration_table(const std::filesystem::path& file);

std::string report_csv(const std::vector<ReportRow>& rows);
std::string report_json(const std::vector<ReportRow>& rows);

// A time as ISO 8601 in UTC, to the second.
std::string iso_time(std::chrono::system_clock::time_point t);

}  // namespace classroom
