// The example modules' own tests, on the Corvelle test kit: the first module
// started fresh on a virtual terminal in a data directory of its own, its
// field, its files, its key with a deadline and its hand-off to the second.
#include <gtest/gtest.h>

#include <corvelle/testing.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace kit = corvelle::testkit;
namespace fs = std::filesystem;

constexpr int kTimeoutMs = 5000;
constexpr std::string_view kTable =
    "1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,1\r\n2,3\r\n4,5\r\n6,7\r\n8,9\r\n1,1\r\n2,2\r\n";
constexpr int kTableSum = 96;

// A data directory with the 51 files, the proration table and the second
// module beside them: a module started fresh has an empty data path, so its
// current directory is its data directory.
class ExampleModule : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "example-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    kit::make_data_directory(dir);
    kit::write_data_file(dir, "PRORAT.DAT", kTable);
    fs::copy_file(SECOND_CHN, fs::path(dir) / "SECOND.CHN");
  }
  void TearDown() override { fs::remove_all(dir); }

  kit::Start start() const { return {.program = NEXT_MODULE, .directory = dir}; }

  std::string dir;
};

TEST_F(ExampleModule, ReadsTheTableTakesARunNameWritesItAndHandsOnOnEnter) {
  kit::ModuleTerminal t(start());
  ASSERT_TRUE(t.wait_for_text(13, 20, " Proration table sum: 96", kTimeoutMs)) << t.screen_dump();
  EXPECT_EQ(t.text(11, 20, 15), " Started fresh.");
  EXPECT_EQ(t.attribute(10, 20), 0x1E);  // yellow on blue
  ASSERT_TRUE(t.wait_until([](const kit::ModuleTerminal& s) { return s.cursor_visible(); }, kTimeoutMs));
  EXPECT_EQ(t.cursor_row(), 14);
  EXPECT_EQ(t.cursor_column(), 32);
  t.send("SPRINGX");
  t.send(kit::key::backspace);
  t.send(kit::key::enter);
  ASSERT_TRUE(t.wait_for_text(16, 20, "ENTER or 5 s", kTimeoutMs)) << t.screen_dump();
  EXPECT_EQ(kit::read_data_file(dir, "PRESSRUN.DAT"), "SPRING\r\n" + std::to_string(kTableSum) + "\r\n");
  t.send(kit::key::enter);
  ASSERT_TRUE(t.wait_for_text(5, 20, " SECOND MODULE: PRESS RUN SPRING ", kTimeoutMs)) << t.screen_dump();
  EXPECT_EQ(t.attribute(5, 20), 0x4F);  // white on red
  t.send("x");
  kit::Ending end = t.wait_exit(kTimeoutMs);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
}

TEST_F(ExampleModule, TheFieldTakesEightCharactersAndNoMore) {
  kit::ModuleTerminal t(start());
  ASSERT_TRUE(t.wait_until([](const kit::ModuleTerminal& s) { return s.cursor_visible(); }, kTimeoutMs));
  t.send("ABCDEFGHIJ");
  ASSERT_TRUE(t.wait_for_text(14, 32, "ABCDEFGH", kTimeoutMs)) << t.screen_dump();
  EXPECT_EQ(t.cursor_column(), 40);
  t.send(kit::key::enter);
  ASSERT_TRUE(t.wait_for_text(16, 20, "ENTER or 5 s", kTimeoutMs)) << t.screen_dump();
  EXPECT_EQ(kit::read_data_file(dir, "PRESSRUN.DAT").substr(0, 10), "ABCDEFGH\r\n");
  t.send(kit::key::escape);
  EXPECT_EQ(t.wait_exit(kTimeoutMs).status, 0);
}

TEST_F(ExampleModule, WithNoKeyItHandsOnWhenTheDeadlinePasses) {
  kit::ModuleTerminal t(start());
  ASSERT_TRUE(t.wait_until([](const kit::ModuleTerminal& s) { return s.cursor_visible(); }, kTimeoutMs));
  t.send("IDLE\r");
  ASSERT_TRUE(t.wait_for_text(16, 20, "ENTER or 5 s", kTimeoutMs)) << t.screen_dump();
  EXPECT_FALSE(t.wait_for_text(5, 20, " SECOND MODULE", 3000)) << "handed on before the deadline";
  ASSERT_TRUE(t.wait_for_text(5, 20, " SECOND MODULE: PRESS RUN IDLE ", 2 * kTimeoutMs)) << t.screen_dump();
}

TEST_F(ExampleModule, WithoutATableOrANextModuleItSaysSo) {
  fs::remove(fs::path(dir) / "PRORAT.DAT");
  fs::remove(fs::path(dir) / "SECOND.CHN");
  kit::ModuleTerminal t(start());
  ASSERT_TRUE(t.wait_for_text(13, 20, " No proration table.", kTimeoutMs)) << t.screen_dump();
  t.send("X\r\r");
  ASSERT_TRUE(t.wait_for_text(17, 20, "No next module (error 16). Any key ends.", kTimeoutMs))
      << t.screen_dump();
  EXPECT_EQ(kit::read_data_file(dir, "PRESSRUN.DAT"), "X\r\n-1\r\n");
  t.send("x");
  EXPECT_EQ(t.wait_exit(kTimeoutMs).status, 0);
}

}  // namespace
