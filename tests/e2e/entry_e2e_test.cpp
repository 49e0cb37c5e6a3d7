// How a module starts: a hand-off state that cannot be read is a start-up failure that
// leaves a usable terminal; without one the module starts fresh; the command line is ignored.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "handoff_report.hpp"
#include "module_files.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

// Keeps what corvelle_in sets up and replaces only the program, so the probe starts under the same
// conditions.
Launch probe_in(const TempDir& dir) {
  Launch l = corvelle_in(dir);
  l.program = build_tool("chn-probe");
  return l;
}

// `open_fd` is pasted into a shell command line, so it is either empty or a complete command with
// its semicolon.
struct BadState {
  const char* name;
  std::string open_fd;   // shell redirection run before the start, or nothing
  std::string fd_value;  // CORVELLE_SHARED_FD
};

class InvalidSharedState : public testing::TestWithParam<BadState> {};

// The terminal is left raw with the cursor hidden, as a previous module would leave it.
TEST_P(InvalidSharedState, FailsTheStartInOneLineAndLeavesSaneCookedModes) {
  const BadState& bad = GetParam();
  TempDir dir;
  // The explicit length keeps the zero in the second byte; built from the bare literal, the string
  // would end after one byte.
  dir.write_file("junk", std::string("\x01\x00\xffnot a shared state at all\x1a\r\n", 32));
  dir.write_file("empty");
  // The last `exec` replaces the shell, so the exit status is the module's own. Its stderr goes to
  // a file, apart from the terminal's output, where it can be counted in lines.
  Launch l = through_shell(
      probe_in(dir), "stty raw -echo; printf '\\033[?25l'; " + bad.open_fd + " exec \"$0\" 2>stderr.txt");
  l.env = {{"CORVELLE_SHARED_FD", bad.fd_value}};
  PtySession s(l);

  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(1)) << st;
  const std::string err = read_bytes(dir.path() / "stderr.txt");
  EXPECT_FALSE(err.empty());
  // The first newline must also be the last character, which means exactly one line. On empty text
  // both sides would be npos, because 0 - 1 wraps, so emptiness is checked separately above.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  auto modes = s.modes_now();
  ASSERT_TRUE(modes);
  EXPECT_TRUE(cooked(*modes)) << modes_difference(s.modes_before(), *modes);
  // `stty raw -echo` cleared this flag and the next, so finding them set means they were put back
  // after it.
  EXPECT_TRUE(modes->c_lflag & ICANON);
  EXPECT_TRUE(modes->c_lflag & ECHO);
  EXPECT_TRUE(s.cursor_visible());
  // The probe's report is absent: the start failed before it got that far.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "HANDOFF.JSON"));
}

// The first three cases open descriptor 7 on something unusable, the fourth closes it, and the
// last opens nothing and names no number.
INSTANTIATE_TEST_SUITE_P(Starts, InvalidSharedState,
                         testing::Values(BadState{"JunkBytes", "exec 7<junk;", "7"},
                                         BadState{"EmptyFile", "exec 7<empty;", "7"},
                                         BadState{"Directory", "exec 7<.;", "7"},
                                         BadState{"DescriptorNotOpen", "exec 7<&-;", "7"},
                                         BadState{"NotANumber", "", "seven"}),
                         [](const testing::TestParamInfo<BadState>& info) { return info.param.name; });

TEST(FreshStart, WithoutHandedOverStateTheModuleStartsFresh) {
  TempDir dir;
  PtySession s(probe_in(dir));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  std::string why;
  std::optional<HandoffReport> report = read_handoff_report(dir.path(), why);
  ASSERT_TRUE(report) << why;
  EXPECT_FALSE(report->entered_by_handoff);
  EXPECT_TRUE(report->data_path.empty());
  EXPECT_TRUE(terminal_given_back(s));
}

TEST(CommandLine, ArgumentsAreIgnored) {
  TempDir dir;
  Launch l = corvelle_in(dir);
  l.args = {"--help", "extra"};
  PtySession s(l);
  // The title page must match in full, so any usage text printed over it for `--help` would fail
  // here.
  ASSERT_TRUE(reach_title_page(s));
  EXPECT_TRUE(s.is_running());
  ASSERT_TRUE(s.send("\x1b"));
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;
  EXPECT_TRUE(terminal_given_back(s));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace corvelle::e2e
