// The terminal taken away and given back while the program waits: a stop (SIGTSTP) and
// continue, and a change of window size (SIGWINCH).
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "proc_view.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

bool raw(const PtySession& s) {
  auto now = s.modes_now();
  return now && !(now->c_lflag & (ICANON | ECHO | ISIG));
}

// A shell with job control starts the program as its foreground job, as an interactive
// shell does. When the job stops the shell writes over the whole screen, then continues
// the job with fg once the test has created the file "go".
Launch under_job_control(const TempDir& dir) {
  return through_shell(corvelle_in(dir),
                       "set -m; \"$0\"; printf '\\033[H\\033[2Jstopped';"
                       " while [ ! -e go ]; do sleep 0.02; done; fg >/dev/null");
}

TEST(Stop, GivesTheTerminalBackWhileStoppedAndTakesItAgainOnContinue) {
  TempDir dir;
  create_required_files(dir);
  PtySession s(under_job_control(dir));
  ASSERT_TRUE(reach_title_page(s));
  const pid_t shell = only_child_of(getpid());
  ASSERT_NE(shell, 0);
  const pid_t program = only_child_of(shell);
  ASSERT_NE(program, 0);

  ASSERT_EQ(kill(program, SIGTSTP), 0);
  ASSERT_TRUE(s.wait_until([&] { return process_state(program) == 'T'; }, kStepTimeoutMs))
      << "state " << process_state(program);
  s.pump(50);
  EXPECT_TRUE(terminal_given_back(s)) << "while stopped";
  ASSERT_TRUE(s.wait_for_text(1, 1, "stopped", kStepTimeoutMs)) << s.screen_dump();

  dir.write_file("go");  // fg: the job in the foreground again and continued
  const expected::Screen title = expected::screen_of(expected::title_page());
  EXPECT_TRUE(s.wait_until([&] { return raw(s) && shows(s, title) && !s.cursor_visible(); }, kStepTimeoutMs))
      << "not repainted in raw mode\n"
      << screen_difference(s, title);

  // The key waits and the field answer as before.
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));
  ASSERT_TRUE(enter_data_path(s, ""));
  ASSERT_TRUE(wait_for_endorsement(s));
  ASSERT_TRUE(s.send("\x1b"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  EXPECT_TRUE(terminal_given_back(s));
}

TEST(Resize, SmallerShowsTheSizeNoticeAndGrowingBackShowsTheWholePageAgain) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  const std::vector<Cell> page = all_cells(s);
  const pid_t program = only_child_of(getpid());
  ASSERT_NE(program, 0);
  const expected::Screen title = expected::screen_of(expected::title_page());

  // The emulator stays 80 x 25; the program erases all of it for the notice.
  expected::Screen notice = expected::blank_screen();
  expected::put(notice, 10, 3, "Please make this window at least 80 x 25 (it is 60 x 20)");
  ASSERT_TRUE(resize_terminal_of(program, 20, 60));
  EXPECT_TRUE(s.wait_until([&] { return shows(s, notice); }, kStepTimeoutMs)) << screen_difference(s, notice);
  EXPECT_FALSE(s.cursor_visible());

  ASSERT_TRUE(resize_terminal_of(program, 25, 80));
  EXPECT_TRUE(s.wait_until([&] { return all_cells(s) == page; }, kStepTimeoutMs))
      << screen_difference(s, title);
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_TRUE(s.is_running());

  ASSERT_TRUE(s.send("\r"));  // and the key wait answers as before
  EXPECT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));
}

}  // namespace
}  // namespace corvelle::e2e
