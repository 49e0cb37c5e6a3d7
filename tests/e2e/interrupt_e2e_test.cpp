// Ctrl-C typed on the terminal and the interrupt report from outside (SIGINT): where each
// ends the run and where it changes nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "corvelle_launch.hpp"
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "ending_checks.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

constexpr int kQuietMs = 300;  // long enough for a program that would react to have done so

expected::Screen blank_screen() {
  expected::Screen s;
  s.fill(expected::padded(""));
  return s;
}

bool all_light_grey_on_black(const PtySession& s) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (s.attr(r, c) != 0x07) return false;
  return true;
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override { session = std::make_unique<PtySession>(corvelle_in(dir)); }

  TempDir dir;
  std::unique_ptr<PtySession> session;
};

TEST_F(Interrupts, CtrlCWaitingWhenTheDataPathPageStartsEndsTheRunAtItsClear) {
  PtySession& s = *session;
  ASSERT_TRUE(reach_title_page(s));
  // ENTER answers the title page; the Ctrl-C behind it is then the oldest waiting key
  // when the data path page, just cleared, is about to draw its first cell.
  ASSERT_TRUE(s.send("\r\x03"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_TRUE(shows(s, blank_screen())) << screen_difference(s, blank_screen());
  EXPECT_TRUE(all_light_grey_on_black(s));
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  EXPECT_TRUE(terminal_given_back(s));
}

// A Ctrl-C waiting before the program starts (typed on a terminal that passes it on as a
// byte, as a program before may leave it) is the oldest key when the title page is about
// to draw its first cell.
TEST(InterruptTypedAhead, ACtrlCWaitingBeforeStartUpEndsTheRunAtTheFirstCharacter) {
  TempDir dir;
  PtySession s(through_shell(
      corvelle_in(dir), "stty -isig; printf ready; sleep 0.4; \"$0\"; status=$?; stty isig; exit $status"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready", kStepTimeoutMs)) << s.screen_dump();
  ASSERT_TRUE(s.send("\x03"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_TRUE(shows(s, blank_screen())) << screen_difference(s, blank_screen());
  EXPECT_TRUE(all_light_grey_on_black(s));
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  EXPECT_TRUE(terminal_given_back(s));
}

TEST_F(Interrupts, CtrlCBehindALetterEndsTheRunAtTheLettersEcho) {
  PtySession& s = *session;
  ASSERT_TRUE(reach_title_page(s));
  // The letter is at the head while the page is drawn, so the page is drawn in full; the
  // field then takes the letter, and Ctrl-C is the oldest waiting key when its echo is
  // about to be drawn.
  ASSERT_TRUE(s.send("\rx\x03"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  const expected::Screen page = expected::screen_of(expected::data_path_page());
  EXPECT_TRUE(shows(s, page)) << screen_difference(s, page);
  EXPECT_EQ(s.cursor(), (Position{8, 21}));
  EXPECT_TRUE(terminal_given_back(s));
}

TEST_F(Interrupts, CtrlCAtTheTitlePageKeyWaitIsDropped) {
  PtySession& s = *session;
  ASSERT_TRUE(reach_title_page(s));
  const std::vector<Cell> page = all_cells(s);
  ASSERT_TRUE(s.send("\x03"));
  s.pump(kQuietMs);
  ASSERT_TRUE(s.is_running());
  EXPECT_TRUE(all_cells(s) == page) << s.screen_dump();
  EXPECT_FALSE(s.cursor_visible());
  ASSERT_TRUE(s.send("\r"));  // the key wait still answers
  const expected::Screen next = expected::screen_of(expected::data_path_page());
  EXPECT_TRUE(s.wait_until([&] { return shows(s, next); }, kStepTimeoutMs)) << screen_difference(s, next);
}

TEST_F(Interrupts, CtrlCInTheDataPathFieldIsIgnored) {
  PtySession& s = *session;
  ASSERT_TRUE(reach_data_path_field(s));
  const std::vector<Cell> page = all_cells(s);
  ASSERT_TRUE(s.send("\x03"));
  s.pump(kQuietMs);
  ASSERT_TRUE(s.is_running());
  EXPECT_TRUE(all_cells(s) == page) << s.screen_dump();
  EXPECT_EQ(s.cursor(), (Position{8, 21}));
  ASSERT_TRUE(s.send("x"));  // the field goes on from where it was
  EXPECT_TRUE(s.wait_until([&] { return s.cursor() == Position{8, 22}; }, kStepTimeoutMs));
  EXPECT_EQ(s.text(8, 20, 3), " x.");
  EXPECT_TRUE(s.is_running());
}

// SIGINT only raises the interrupt request; the next key taken ends the run, whatever it is.
struct InterruptPlace {
  const char* name;
  std::function<::testing::AssertionResult(PtySession&)> reach;
  Position cursor;  // where the ending shows the cursor
};

class InterruptReport : public ::testing::TestWithParam<InterruptPlace> {};

TEST_P(InterruptReport, ChangesNothingUntilTheNextKeyWhichEndsTheRun) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(GetParam().reach(s));
  const std::vector<Cell> page = all_cells(s);
  const bool cursor_was_shown = s.cursor_visible();

  s.signal(SIGINT);
  s.pump(kQuietMs);
  ASSERT_TRUE(s.is_running());
  EXPECT_TRUE(all_cells(s) == page) << s.screen_dump();
  EXPECT_EQ(s.cursor_visible(), cursor_was_shown);

  ASSERT_TRUE(s.send("a"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_TRUE(all_cells(s) == page) << "no clear, no echo\n" << s.screen_dump();
  EXPECT_EQ(s.cursor(), GetParam().cursor);
  EXPECT_TRUE(terminal_given_back(s));
}

INSTANTIATE_TEST_SUITE_P(Sigint, InterruptReport,
                         ::testing::Values(InterruptPlace{"TitlePage", reach_title_page, {25, 1}},
                                           InterruptPlace{"DataPathField", reach_data_path_field, {8, 21}}),
                         [](const ::testing::TestParamInfo<InterruptPlace>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace corvelle::e2e
