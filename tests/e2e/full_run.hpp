#pragma once
// A whole run up to the next module: a working directory with PRESS.CHN in place, the run
// on a terminal, the report chn-probe leaves, and the form PRORAT.DAT must have.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "handoff_report.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {

// 55 bytes, 11 lines of digit, comma, digit, CR LF, every digit 1-9.
testing::AssertionResult is_proration_table(std::string_view bytes);

class FullRun : public ::testing::Test {
 protected:
  // PRESS.CHN in the working directory: `tool` packed by mkchn.
  void put_module(std::string_view tool = "chn-probe");
  // The 51 data files in `sub` of the working directory (the directory itself when empty).
  std::filesystem::path put_data_files(const std::string& sub = {});
  void start();
  // After the hand-off: the next module's end with status 0 and its report.
  std::optional<HandoffReport> finish();

  const std::filesystem::path& cwd() const { return dir->path(); }

  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::unique_ptr<PtySession> session;
};

}  // namespace corvelle::e2e
