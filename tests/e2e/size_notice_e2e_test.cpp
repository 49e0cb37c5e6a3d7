// A window smaller than 80 x 25: a notice in place of the page, keys taken as ever, and
// the page again, exactly, once the window is large enough.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "proc_view.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

// The emulator stays 80 x 25; the program is told the smaller size and erases it all.
expected::Screen notice(int row, int col, std::string_view text) {
  expected::Screen s = expected::blank_screen();
  expected::put(s, row, col, text);
  return s;
}

TEST(SizeNotice, ShrinkingShowsTheNoticeAndKeysTypedMeanwhileStillCount) {
  TempDir dir;
  create_required_files(dir);
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  const pid_t program = only_child_of(getpid());
  ASSERT_NE(program, 0);

  ASSERT_TRUE(resize_terminal_of(program, 20, 60));
  const auto small = notice(10, 3, "Please make this window at least 80 x 25 (it is 60 x 20)");
  ASSERT_TRUE(wait_for_screen(s, small));
  EXPECT_EQ(s.attr(10, 3), 0x07);
  EXPECT_EQ(s.attr(1, 1), 0x07);
  EXPECT_FALSE(s.cursor_visible());

  // Smaller again: the notice follows the size, in lines that fit.
  ASSERT_TRUE(resize_terminal_of(program, 10, 30));
  auto smaller = notice(5, 3, "Please make this window at");
  expected::put(smaller, 6, 1, "least 80 x 25 (it is 30 x 10)");
  ASSERT_TRUE(wait_for_screen(s, smaller));

  // ENTER at the title page and a data path typed into the field, unseen.
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(s.send("data/"));
  s.pump(300);
  EXPECT_TRUE(shows(s, smaller)) << screen_difference(s, smaller);
  EXPECT_FALSE(s.cursor_visible());

  ASSERT_TRUE(resize_terminal_of(program, 25, 80));
  const auto typed = expected::data_path_typed("data/");
  EXPECT_TRUE(s.wait_until(
      [&] {
        return shows(s, typed) && s.cursor_visible() && s.cursor() == Position{8, 26};
      },
      kStepTimeoutMs))
      << screen_difference(s, typed) << "cursor " << s.cursor();

  // The field goes on from there: Backspace and the path the run can use.
  ASSERT_TRUE(s.send("\b\b\b\b\b\r"));
  ASSERT_TRUE(wait_for_endorsement(s));
  ASSERT_TRUE(s.send("\x1b"));
  EXPECT_TRUE(s.wait_exit(kStepTimeoutMs).exited_with(0));
}

TEST(SizeNotice, ALargerWindowKeepsThePageAtTheTopLeft) {
  TempDir dir;
  PtySession s(corvelle_in(dir), 30, 100);
  const auto title = expected::screen_of(expected::title_page());
  ASSERT_TRUE(s.wait_until([&] { return shows(s, title) && !s.cursor_visible(); }, kStepTimeoutMs))
      << screen_difference(s, title);
  for (int r = 1; r <= 30; ++r)
    for (int c = r <= 25 ? 81 : 1; c <= 100; ++c) ASSERT_EQ(s.cell(r, c).glyph, " ") << r << "," << c;
}

}  // namespace
}  // namespace corvelle::e2e
