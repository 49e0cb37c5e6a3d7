// Keys typed while the program is still starting: the shell's modes turn the ENTER into
// LF, and it is still the ENTER that passes the title page.
#include <gtest/gtest.h>

#include "corvelle_launch.hpp"
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

// The program starts a moment late, as from a slow shell, on the pty's cooked modes.
Launch started_late(const TempDir& dir) { return through_shell(corvelle_in(dir), "sleep 0.4; exec \"$0\""); }

TEST(TypedAhead, AnEnterWaitingBeforeStartUpPassesTheTitlePage) {
  TempDir dir;
  create_required_files(dir);
  PtySession s(started_late(dir));
  ASSERT_TRUE(s.modes_before().c_iflag & ICRNL) << "the pty's modes read CR as LF";
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));

  // Typed now, in raw mode, LF is Ctrl-J: the field ignores it; CR is ENTER.
  ASSERT_TRUE(s.send("\n"));
  s.pump(200);
  ASSERT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(wait_for_endorsement(s));
  ASSERT_TRUE(s.send("\x1b"));
  EXPECT_TRUE(s.wait_exit(kStepTimeoutMs).exited_with(0));
}

TEST(TypedAhead, AnLfTypedAfterStartUpIsCtrlJAtTheTitlePage) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  const auto title = expected::screen_of(expected::title_page());
  ASSERT_TRUE(wait_for_screen(s, title));
  ASSERT_TRUE(s.send("\n"));
  s.pump(200);
  EXPECT_TRUE(shows(s, title)) << screen_difference(s, title);
  EXPECT_TRUE(s.is_running());
}

}  // namespace
}  // namespace corvelle::e2e
