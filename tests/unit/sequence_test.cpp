// The run's sequence on the in-memory host: what each ending leaves, and
// the recovery box after the proration table and the hand-off.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>

#include "console/error_numbers.hpp"
#include "flow/page_texts.hpp"
#include "handoff/shared_state.hpp"
#include "dos/dos_codes.hpp"
#include "program_harness.hpp"

namespace corvelle {
namespace {

using testing::ProgramRun;

// Through the title page, an empty data path and the endorsement page.
const std::string kToTheTable = "\r\r\r";

TEST(Sequence, EscAtTheTitlePageLeavesABlankScreenAndTouchesNoFile) {
  ProgramRun p;
  p.add_data_files("");
  p.tty.type("\x1b");
  p.tty.type_at(100, "");
  p.run();
  EXPECT_EQ(p.status, 0);
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(p.row_text(r), std::string(80, ' ')) << r;
  EXPECT_EQ(p.row(), 1);
  EXPECT_EQ(p.col(), 1);
  EXPECT_TRUE(p.rt.con.screen.cursor_shown);
  EXPECT_EQ(p.files.last_access(), 0);  // nothing was opened
}

TEST(Sequence, EscAtTheEndorsementPageWritesNoTable) {
  ProgramRun p;
  p.add_data_files("");
  p.files.add_file("PRORAT.DAT", "old table");
  p.tty.type("\r\r\x1b");
  p.tty.type_at(100, "");
  p.run();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.files.contents("PRORAT.DAT"), "old table");
  EXPECT_FALSE(p.process.replaced);
}

TEST(Sequence, KeysOtherThanEnterAndEscChangeNothingAtAKeyWait) {
  ProgramRun p;
  p.tty.type("a 1\t\x03\x13\x1b[A\x1bOP");
  p.tty.type_at(200, "");
  p.run();  // the script runs out at the title page
  EXPECT_EQ(p.status, 129);
  EXPECT_EQ(p.row_text(5), std::string(pages::title_rows()[4]) + "       ");
  EXPECT_EQ(p.row(), 25);
  EXPECT_EQ(p.col(), 1);
}

TEST(Sequence, AFullRunWritesTheTableAndHandsOverTheScreenWithTheWaitIndicator) {
  ProgramRun p;
  p.add_data_files("");
  p.add_next_module("the next program");
  p.tty.type(kToTheTable);
  p.run();
  ASSERT_TRUE(p.process.replaced);
  EXPECT_EQ(p.process.started_image, "the next program");
  EXPECT_EQ(p.files.contents("PRORAT.DAT").size(), 55u);
  std::string why;
  auto state = parse_shared_state(p.process.sent_state, why);
  ASSERT_TRUE(state) << why;
  EXPECT_EQ(state->data_path, "");
  EXPECT_EQ(state->console.screen.row, 24);
  EXPECT_EQ(state->console.screen.col, 1);
  EXPECT_EQ(state->console.attr, 0x07);
  EXPECT_FALSE(state->console.screen.cursor_shown);
  EXPECT_EQ(state->console.screen.at(23, 34).attr, 0xF0);
  EXPECT_EQ(state->console.screen.at(23, 35).ch, 'W');
  EXPECT_EQ(state->console.screen.at(5, 26).attr, 0x70);
  EXPECT_EQ(p.files.open_handles(), 0);
}

TEST(Sequence, AFullDiskWhileWritingTheTableShowsTheBoxWithNoMarkOverTheEndorsementPage) {
  ProgramRun p;
  p.add_data_files("");
  p.add_next_module();
  p.files.disk_full_after(20);
  p.tty.type(kToTheTable);
  p.run();  // the script ends in the box
  EXPECT_TRUE(p.box_shown());
  EXPECT_FALSE(p.path_mark());
  EXPECT_FALSE(p.files_mark());
  EXPECT_EQ(last_error(p.rt.err), err::disk_full);
  // PRORAT.DAT is as the pass found it: the data files' empty one.
  EXPECT_TRUE(p.files.exists("PRORAT.DAT"));
  EXPECT_EQ(p.files.contents("PRORAT.DAT"), "");
  EXPECT_EQ(p.files.temporary_files(), 0);
  // The endorsement page stays around the box, the WAIT indicator with it.
  EXPECT_EQ(p.row_text(5), std::string(pages::endorsement_rows()[4]) + "       ");
  EXPECT_EQ(p.ch(23, 35), 'W');
  EXPECT_FALSE(p.process.replaced);
}

TEST(Sequence, EnterAfterAFailedTableTakesTheDataPathAgainOverTheEndorsementPage) {
  ProgramRun p;
  p.add_data_files("");
  p.add_next_module();
  p.files.faults.fail(host::Call::open, EACCES, 1, ".tmp");  // the new table's file
  p.tty.type(kToTheTable + "\r");
  p.run();  // the script ends at the field
  EXPECT_EQ(p.row_text(8), std::string(pages::data_path_row()) + "       ");
  // Only the box's area is blanked: the page around it stays.
  EXPECT_EQ(p.row_text(9).substr(0, 3 + 4), "║ Bus");
  EXPECT_EQ(p.row_text(9).substr(7, 35), std::string(35, ' '));
  EXPECT_EQ(p.row_text(5), std::string(pages::endorsement_rows()[4]) + "       ");
  EXPECT_EQ(p.row(), 8);
  EXPECT_EQ(p.col(), 21);
}

TEST(Sequence, EscTypedWhileTheTableWasWrittenAnswersTheBox) {
  ProgramRun p;
  p.add_data_files("");
  // No next module: the hand-off fails, the box's key wait finds the ESC.
  p.tty.type(kToTheTable + "\x1b");
  p.run();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.row_text(9), std::string(80, ' '));
  EXPECT_EQ(p.files.contents("PRORAT.DAT").size(), 55u);
}

TEST(Sequence, AMissingNextModuleShowsTheMissingFilesMarkAndTheRetryWritesANewTable) {
  ProgramRun p;
  p.add_data_files("");
  p.tty.type(kToTheTable);
  p.run();
  EXPECT_TRUE(p.box_shown());
  EXPECT_TRUE(p.files_mark());
  EXPECT_FALSE(p.path_mark());
  std::string first = p.files.contents("PRORAT.DAT");
  ASSERT_EQ(first.size(), 55u);

  ProgramRun q;
  q.add_data_files("");
  q.tty.type(kToTheTable + "\r" + kToTheTable.substr(1));
  q.tty.type_at(1000, "");
  q.run();
  std::string second = q.files.contents("PRORAT.DAT");
  EXPECT_EQ(second.size(), 55u);
  EXPECT_NE(second, first);  // the random sequence goes on
}

TEST(Sequence, AWrongLayoutShowsNoMarkAndTheModuleIsNotStarted) {
  ProgramRun p;
  p.add_data_files("");
  std::string module = make_module_file("next");
  module[6] = 0x33;
  p.files.add_file("PRESS.CHN", module);
  p.tty.type(kToTheTable);
  p.run();
  EXPECT_TRUE(p.box_shown());
  EXPECT_FALSE(p.files_mark());
  EXPECT_EQ(last_error(p.rt.err), err::layout_mismatch);
  EXPECT_FALSE(p.process.replaced);
}

TEST(Sequence, TheNextModuleGetsTheLastDataPathThatPassed) {
  ProgramRun p;
  p.add_data_files("long/er/");
  p.files.add_dir("s");
  p.add_next_module();
  p.tty.type("\rs/\r\rlong/er/\r\r");
  p.run();
  ASSERT_TRUE(p.process.replaced);
  std::string why;
  auto state = parse_shared_state(p.process.sent_state, why);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data_path, "long/er/");
}

TEST(Sequence, KeysTypedAfterTheLastEnterTravelToTheNextModule) {
  ProgramRun p;
  p.add_data_files("");
  p.add_next_module();
  p.tty.type(kToTheTable + "q\x1b[B");
  p.run();
  ASSERT_TRUE(p.process.replaced);
  std::string why;
  auto state = parse_shared_state(p.process.sent_state, why);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->keys.size() + (state->undecoded.empty() ? 0 : 1), 2u);
  EXPECT_EQ(state->keys[0], (Key{'q', 0}));
}

}  // namespace
}  // namespace corvelle
