// Endings from outside: a hang-up or termination signal ends the run cleanly with 128 +
// the signal; the floating-point fault prints its message and exits 0.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

// One case: `reach` brings the run to the place where `sig` is sent, and `cursor` is where the
// cursor must still be after the exit.
struct SignalEnding {
  const char* name;
  int sig;
  std::function<testing::AssertionResult(PtySession&)> reach;
  Position cursor;  // where the page, or the field, left the cursor
};

class SignalEndings : public testing::TestWithParam<SignalEnding> {};

TEST_P(SignalEndings, EndCleanlyWithTheSignalsStatus) {
  const SignalEnding& e = GetParam();
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(e.reach(s));
  // Copied once `reach` has succeeded and before the signal, so the comparison below shows only
  // what the ending itself draws.
  const std::vector<Cell> page = all_cells(s);

  s.signal(e.sig);
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  // A process killed by the signal has `exited` false and fails here even though the signal is the
  // right one. SIGTERM is 15, so the status wanted is 143.
  EXPECT_TRUE(st.exited_with(128 + e.sig)) << st;
  EXPECT_TRUE(terminal_given_back(s));
  EXPECT_EQ(s.cursor(), e.cursor);
  EXPECT_TRUE(all_cells(s) == page) << "an ending changes no cell\n" << s.screen_dump();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndings,
    testing::Values(SignalEnding{"HangupAtTheTitlePage", SIGHUP, reach_title_page, {25, 1}},
                    SignalEnding{"TerminateInTheDataPathField", SIGTERM, reach_data_path_field, {8, 21}}),
    [](const testing::TestParamInfo<SignalEnding>& info) { return info.param.name; });

TEST(FloatingPointFault, PrintsItsMessageAfterTheTerminalIsRestoredAndExitsZero) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  // Output up to this point is cut off below, so that escape sequences sent while the title page
  // was drawn cannot satisfy the searches.
  const size_t before = s.output().size();

  s.signal(SIGFPE);
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;

  const std::string tail = s.output().substr(before);
  const std::string message = " Floating point error.\r\n";
  // This has to stop the test: with a shorter tail the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(tail.size(), message.size()) << tail;
  EXPECT_EQ(tail.substr(tail.size() - message.size()), message) << "the last thing written";
  // find gives the first occurrence, so an earlier second copy would yield a smaller index than
  // the one at the end.
  EXPECT_EQ(tail.find(message), tail.size() - message.size()) << "written once";
  const size_t reset = tail.rfind("\x1b[0m");
  const size_t shown = tail.rfind("\x1b[?25h");
  ASSERT_NE(reset, std::string::npos) << "attributes never reset";
  ASSERT_NE(shown, std::string::npos) << "cursor never shown";
  EXPECT_LT(reset, tail.size() - message.size());
  EXPECT_LT(shown, tail.size() - message.size());
  EXPECT_TRUE(terminal_given_back(s));
}

}  // namespace
}  // namespace corvelle::e2e
