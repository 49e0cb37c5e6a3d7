// PRORAT.DAT and the random source as whole runs leave them: the same in every fresh run,
// an older file replaced whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "full_run.hpp"
#include "module_files.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

class Proration : public FullRun {
 protected:
  struct Outcome {
    std::string table;
    std::vector<double> random;
  };

  // A fresh run in a fresh directory whose PRORAT.DAT holds `old` beforehand.
  Outcome fresh_run(const std::string& old) {
    dir = std::make_unique<TempDir>();
    put_module();
    put_data_files();
    write_bytes(cwd() / "PRORAT.DAT", old);
    start();
    EXPECT_TRUE(run_to_wait_indicator(*session, ""));
    auto report = finish();
    Outcome out;
    out.table = read_bytes(cwd() / "PRORAT.DAT");
    if (report) out.random = report->random;
    return out;
  }
};

TEST_F(Proration, FreshRunsWriteTheSameTableOverAnyOlderFile) {
  std::string longer;
  for (int i = 0; i < 40; ++i) longer += "10,0 \r\n";  // 280 bytes no table could hold

  const Outcome first = fresh_run("");
  const Outcome second = fresh_run(longer);
  EXPECT_TRUE(is_proration_table(first.table)) << first.table;
  EXPECT_EQ(second.table, first.table);
  EXPECT_EQ(first.table.find('\x1a'), std::string::npos);
}

TEST_F(Proration, RandomSourceGoesOnFromTheSameStateInEveryFreshRun) {
  const Outcome first = fresh_run("");
  const Outcome second = fresh_run("");
  ASSERT_EQ(first.random.size(), 3u);
  EXPECT_EQ(second.random, first.random);
  EXPECT_NE(first.random[0], first.random[1]);
}

// A PRORAT.DAT that is a link: the link gives way to the new table, and the file it points to
// keeps every byte.
TEST_F(Proration, ALinkIsReplacedAndTheFileItPointsToKept) {
  put_module();
  put_data_files();
  std::filesystem::create_directories(cwd() / "elsewhere");
  write_bytes(cwd() / "elsewhere" / "TABLE.DAT", "keep me");
  std::filesystem::remove(cwd() / "PRORAT.DAT");
  std::filesystem::create_symlink(cwd() / "elsewhere" / "TABLE.DAT", cwd() / "PRORAT.DAT");
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, ""));
  finish();
  EXPECT_EQ(read_bytes(cwd() / "elsewhere" / "TABLE.DAT"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(cwd() / "PRORAT.DAT"));
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "PRORAT.DAT")));
}

// Both spellings in the directory: the exact name gets the table, the other file is left
// alone, and nothing else is left behind.
TEST_F(Proration, WithBothSpellingsTheExactNameGetsTheTable) {
  put_module();
  put_data_files();
  write_bytes(cwd() / "prorat.dat", "the other spelling");
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, ""));
  finish();
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "PRORAT.DAT")));
  EXPECT_EQ(read_bytes(cwd() / "prorat.dat"), "the other spelling");
  for (const auto& e : std::filesystem::directory_iterator(cwd()))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A run killed between its temporary's create and its rename (a SIGKILL) leaves the hidden
// temporary behind; the next run that writes the table removes it, and only it: a temporary
// that is new, or of another file, stays, and the run is the same run.
TEST_F(Proration, ALaterRunRemovesTheTemporaryAKilledRunLeft) {
  namespace fs = std::filesystem;
  put_module();
  put_data_files();
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name :
       {".PRORAT.DAT.K1LLED00.tmp", ".PRORAT.DAT.FRESH000.tmp", ".BAL0.DAT.K1LLED00.tmp"}) {
    write_bytes(cwd() / name, "4,4\r\n9,");
    if (std::string_view(name).find("FRESH") == std::string_view::npos)
      fs::last_write_time(cwd() / name, an_hour_ago);
  }
  start();
  ASSERT_TRUE(run_to_wait_indicator(*session, ""));
  auto report = finish();
  ASSERT_TRUE(report);
  EXPECT_TRUE(is_proration_table(read_bytes(cwd() / "PRORAT.DAT")));
  EXPECT_FALSE(fs::exists(cwd() / ".PRORAT.DAT.K1LLED00.tmp"));
  EXPECT_TRUE(fs::exists(cwd() / ".PRORAT.DAT.FRESH000.tmp"));
  EXPECT_TRUE(fs::exists(cwd() / ".BAL0.DAT.K1LLED00.tmp"));
}

}  // namespace
}  // namespace corvelle::e2e
