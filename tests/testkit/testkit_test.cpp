// The test kit as a module's author uses it: the opening program run on its
// virtual terminal through the title page, the data path and the endorsement
// page to the hand-off, in a data directory the kit made.
#include <gtest/gtest.h>

#include <corvelle/testing.hpp>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

namespace kit = corvelle::testkit;
namespace fs = std::filesystem;

constexpr int kTimeoutMs = 5000;

struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvelle-kit-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

TEST(TestKit, MakesTheDataDirectoryAndFindsItsFilesAsAModuleDoes) {
  TempDir dir;
  const std::string data = dir.path + "/nested/data";
  kit::write_data_file(dir.path, "KEEP.DAT", "x");  // a directory that exists already
  kit::make_data_directory(data);
  ASSERT_EQ(kit::required_data_files().size(), 51u);
  for (const std::string& name : kit::required_data_files()) {
    EXPECT_TRUE(kit::data_file_exists(data, name)) << name;
    EXPECT_EQ(kit::read_data_file(data, name), "") << name;
  }
  // A file the kit finds under another case keeps its bytes when the directory is made again.
  fs::remove(fs::path(data) / "BAL0.DAT");
  kit::write_data_file(data, "bal0.dat", "1,2\r\n");
  kit::make_data_directory(data);
  EXPECT_FALSE(fs::exists(fs::path(data) / "BAL0.DAT"));
  EXPECT_EQ(kit::read_data_file(data, "BAL0.DAT"), "1,2\r\n");
  EXPECT_FALSE(kit::data_file_exists(data, "NOSUCH.DAT"));
  EXPECT_THROW(kit::read_data_file(data, "NOSUCH.DAT"), std::runtime_error);
}

TEST(TestKit, DrivesTheProgramToItsHandOffAndReadsCellsColoursAndFiles) {
  TempDir dir;
  kit::make_data_directory(dir.path + "/data");
  kit::ModuleTerminal t({.program = CORVELLE_BUILD_DIR "/corvelle", .directory = dir.path});
  // The title page's frame, in light grey on black, and no cursor.
  ASSERT_TRUE(
      t.wait_until([](const kit::ModuleTerminal& s) { return s.text(4, 1, 1) == "\u2554"; }, kTimeoutMs))
      << t.screen_dump();
  EXPECT_EQ(t.attribute(4, 1), 0x07);
  EXPECT_FALSE(t.cursor_visible());
  ASSERT_TRUE(t.send(kit::key::enter));
  // The data path field: typed, corrected, taken.
  ASSERT_TRUE(t.wait_until([](const kit::ModuleTerminal& s) { return s.cursor_visible(); }, kTimeoutMs))
      << t.screen_dump();
  EXPECT_EQ(t.cursor_row(), 8);
  EXPECT_EQ(t.cursor_column(), 21);
  ASSERT_TRUE(t.send("datx"));
  ASSERT_TRUE(t.send(kit::key::backspace));
  ASSERT_TRUE(t.send("a/"));
  ASSERT_TRUE(t.wait_for_text(8, 21, "data/", kTimeoutMs)) << t.screen_dump();
  ASSERT_TRUE(t.send(kit::key::enter));
  // The endorsement page's title in black on light grey.
  ASSERT_TRUE(
      t.wait_until([](const kit::ModuleTerminal& s) { return s.attribute(5, 26) == 0x70; }, kTimeoutMs))
      << t.screen_dump();
  EXPECT_EQ(t.attribute(5, 25), 0x07);
  ASSERT_TRUE(t.send(kit::key::enter));
  // No next module here: the table is written, then the hand-off fails into the recovery box.
  const std::string data = dir.path + "/data";
  ASSERT_TRUE(t.wait_until(
      [&](const kit::ModuleTerminal&) { return kit::data_file_exists(data, "PRORAT.DAT"); }, kTimeoutMs));
  EXPECT_TRUE(t.wait_until(
      [&](const kit::ModuleTerminal&) { return kit::read_data_file(data, "PRORAT.DAT").size() == 55u; },
      kTimeoutMs));
  t.signal(SIGTERM);
  kit::Ending end = t.wait_exit(kTimeoutMs);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 128 + SIGTERM);
}

TEST(TestKit, AProgramThatDoesNotEndIsReportedAndKilled) {
  kit::Ending end;
  {
    kit::ModuleTerminal t({.program = "/bin/sleep", .args = {"30"}});
    end = t.wait_exit(50);
    EXPECT_TRUE(t.running());
  }
  EXPECT_TRUE(end.timed_out);
}

}  // namespace
