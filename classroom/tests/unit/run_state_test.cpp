// Where a run stands, as the teacher's list shows it: the pages told apart
// by their fixed texts on the server's copy of the screen (the end-to-end
// tests' own expected screens), and the hand-off told by the run's process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expected_screens.hpp"
#include "runs/proc_file.hpp"
#include "runs/run_state.hpp"

namespace classroom {
namespace {

namespace expected = corvelle::e2e::expected;

// A screen as the program leaves it: its rows, then the cursor where it stands.
void show(VtScreen& vt, const expected::Screen& screen, int cursor_row, int cursor_col) {
  std::string bytes = "\x1b[2J";
  for (int r = 0; r < 25; ++r) bytes += "\x1b[" + std::to_string(r + 1) + ";1H" + screen[r];
  bytes += "\x1b[" + std::to_string(cursor_row) + ";" + std::to_string(cursor_col) + "H";
  vt.feed(bytes);
}

TEST(RunState, EachPageIsToldByItsFixedTexts) {
  using expected::screen_of;
  struct Case {
    const char* what;
    expected::Screen screen;
    int cursor_row, cursor_col;
    std::optional<RunState> want;
  };
  const expected::Screen wait = expected::endorsement_with_wait();
  const Case cases[] = {
      {"blank, while the program starts", expected::blank_screen(), 1, 1, std::nullopt},
      {"title page", screen_of(expected::title_page()), 25, 1, RunState::TitlePage},
      {"data path field, empty", screen_of(expected::data_path_page()), 8, 21, RunState::DataPathField},
      {"data path field, typed", expected::data_path_typed("/home/ann/"), 8, 31, RunState::DataPathField},
      {"recovery box over the data path page",
       expected::with_box(screen_of(expected::data_path_page()), expected::kPathMark), 24, 1,
       RunState::RecoveryBox},
      {"recovery box over the WAIT indicator", expected::with_box(wait, expected::kFilesMark), 24, 1,
       RunState::RecoveryBox},
      {"endorsement page", screen_of(expected::endorsement_page()), 6, 1, RunState::EndorsementPage},
      {"endorsement page with WAIT", wait, 24, 1, RunState::EndorsementPage},
      // ENTER in a box drawn over the endorsement page: the data path row is
      // typed into there, with the rest of that page still shown.
      {"data path field over the endorsement page", expected::after_box(wait), 8, 21,
       RunState::DataPathField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VtScreen vt;
    show(vt, c.screen, c.cursor_row, c.cursor_col);
    EXPECT_EQ(page_on_screen(vt), c.want);
  }
  // A next module's own screen is none of the program's pages.
  VtScreen other;
  other.feed("\x1b[2J\x1b[10;20HThe press office: the table is in PRORAT.DAT");
  EXPECT_EQ(page_on_screen(other), std::nullopt);
}

// A process in a session of its own, with or without the hand-off's mark.
pid_t session_with(bool marked) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // A child of the leader, as in a sandbox, carries the mark.
    if (::fork() == 0) {
      char* env_marked[] = {const_cast<char*>("CORVELLE_SHARED_FD=3"), nullptr};
      char* env_plain[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
      ::execve("/bin/sleep", argv, marked ? env_marked : env_plain);
      ::_exit(127);
    }
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* env[] = {nullptr};
    ::execve("/bin/sleep", argv, env);
    ::_exit(127);
  }
  return pid;
}

TEST(RunState, TheHandOffIsSeenInTheRunsSession) {
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "next module" : "the program itself");
    pid_t leader = session_with(marked);
    ASSERT_GT(leader, 0);
    bool seen = false;
    // The child needs a moment to be made and to exec.
    for (int i = 0; i < 100 && !seen; ++i) {
      seen = handed_off(leader);
      if (!marked && i == 20) break;
      ::usleep(20000);
    }
    EXPECT_EQ(seen, marked);
    ::kill(-leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
  }
}

// The walk reads the files of processes that can end at any moment: one
// that ends between the open and the read fails that read (ESRCH), which
// reads as nothing rather than as an error.
TEST(RunState, AProcessThatEndsBetweenTheOpenAndTheReadReadsAsNothing) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  EXPECT_NE(read_proc_file(stat).find(std::to_string(child)), std::string::npos);
  int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(read_all(fd), "");
  ::close(fd);
  EXPECT_EQ(read_proc_file(stat), "");
  EXPECT_FALSE(handed_off(child));
}

}  // namespace
}  // namespace classroom
