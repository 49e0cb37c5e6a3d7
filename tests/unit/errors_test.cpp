// Numbered errors, the trap, the error report and the end of the run.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/error_report.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "console_harness.hpp"
#include "program/module_main.hpp"

namespace corvelle {
namespace {

using testing::TestRuntime;

// Runs f as a module's body, under the composition root that ends every
// run: the exit status if f ended the run, else -1 (and the run goes on).
struct Returned {};
template <class F>
int run_until_end(Runtime& rt, F f) {
  ModuleStart start;
  try {
    return run_module(
        rt,
        [&](Runtime&, ModuleStart&) {
          f();
          throw Returned{};  // past the root, which would end the run
        },
        start);
  } catch (const Returned&) {
    return -1;
  }
}

TEST(Trap, ATrappedErrorReachesTheTargetAndResumeEndsTheHandling) {
  TestRuntime t;
  arm_trap(t.rt.err);
  try {
    raise_error(t.rt.err, err::file_not_found);
    FAIL() << "raise returned";
  } catch (const TrappedError& e) {
    EXPECT_EQ(e.number, err::file_not_found);
  }
  EXPECT_TRUE(t.rt.err.handling);
  resume(t.rt.err);
  EXPECT_FALSE(t.rt.err.handling);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 16);

  // The same failure again is trapped again; the number is the new one.
  EXPECT_THROW(raise_error(t.rt.err, err::file_refused), TrappedError);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 21);
  resume(t.rt.err);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 21);
}

TEST(Trap, ResumeWithNoErrorBeingHandledChangesNothing) {
  TestRuntime t;
  arm_trap(t.rt.err);
  resume(t.rt.err);
  EXPECT_FALSE(t.rt.err.handling);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 0);
  EXPECT_TRUE(t.rt.err.trap_armed);
}

TEST(Trap, AnErrorWhileHandlingOneGivesTheReport) {
  TestRuntime t;
  arm_trap(t.rt.err);
  EXPECT_THROW(raise_error(t.rt.err, err::file_not_found), TrappedError);
  set_cursor(t.rt, 10, 1);
  EXPECT_EQ(run_until_end(t.rt, [&] { raise_error(t.rt.err, err::file_not_found); }), 0);
  EXPECT_TRUE(std::regex_match(t.row_text(10).substr(0, 39),
                               std::regex(R"(Run-time error #16 at address [0-9A-F]{4}:[0-9A-F]{4})")))
      << t.row_text(10);
  EXPECT_EQ(error_value(last_error(t.rt.err)), 16);
}

TEST(Trap, WithoutATrapEveryErrorGivesTheReport) {
  TestRuntime t;
  EXPECT_EQ(run_until_end(t.rt, [&] { raise_error(t.rt.err, err::disk_full); }), 0);
  EXPECT_EQ(t.row_text(1).substr(0, 19), "Run-time error #12 ");
}

struct NeverTrappedCase {
  const char* name;
  void (*call)(Runtime&);
  int number = 20;
};

class NeverTrapped : public ::testing::TestWithParam<NeverTrappedCase> {};

TEST_P(NeverTrapped, ArgumentOutOfRangeAlwaysReports) {
  TestRuntime t;
  arm_trap(t.rt.err);
  set_cursor(t.rt, 5, 3);
  set_colours(t.rt, 0, 7, -1);
  int status = run_until_end(t.rt, [&] { GetParam().call(t.rt); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(error_value(last_error(t.rt.err)), GetParam().number);
  EXPECT_EQ(t.row_text(5).substr(2, 19),
            ("Run-time error #" + std::to_string(GetParam().number) + " at").substr(0, 19));
  // The report draws in attribute 07 whatever was set before.
  EXPECT_EQ(t.attr(5, 3), 0x07);
  EXPECT_TRUE(t.rt.con.screen.cursor_shown);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NeverTrapped,
    ::testing::Values(NeverTrappedCase{"Row0", [](Runtime& rt) { set_cursor(rt, 0, 1); }},
                      NeverTrappedCase{"Row26", [](Runtime& rt) { set_cursor(rt, 26, 1); }},
                      NeverTrappedCase{"Column81", [](Runtime& rt) { set_cursor(rt, 1, 81); }},
                      NeverTrappedCase{"Column0", [](Runtime& rt) { set_cursor(rt, -1, 0); }},
                      NeverTrappedCase{"Foreground32", [](Runtime& rt) { set_colours(rt, 32, 0, -1); }},
                      NeverTrappedCase{"ForegroundNegative", [](Runtime& rt) { set_colours(rt, -2, 0, -1); }},
                      NeverTrappedCase{"Background16", [](Runtime& rt) { set_colours(rt, 7, 16, -1); }},
                      NeverTrappedCase{"Border32", [](Runtime& rt) { set_colours(rt, 7, 0, 32); }},
                      NeverTrappedCase{"StringSpace",
                                       [](Runtime& rt) {
                                         raise_error(rt.err, err::out_of_memory, Where::current(), true);
                                       },
                                       2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Trap, ABorderIsSetBeforeABadForegroundIsRefused) {
  TestRuntime t;
  run_until_end(t.rt, [&] { set_colours(t.rt, 99, 0, 9); });
  EXPECT_EQ(t.rt.con.border, 9);
}

TEST(Trap, AReportedCursorErrorLeavesTheCursorWhereItWas) {
  TestRuntime t;
  set_cursor(t.rt, 4, 6);
  run_until_end(t.rt, [&] { set_cursor(t.rt, 4, 99); });
  EXPECT_EQ(t.ch(4, 6), 'R');
}

TEST(Report, NumbersAndAddressForm) {
  TestRuntime t;
  set_cursor(t.rt, 2, 1);
  run_until_end(t.rt, [&] { error_report(t.rt, ErrorNumber{-5}, Where::current()); });
  EXPECT_EQ(t.row_text(2).substr(0, 30), "Run-time error #-5 at address ");
  EXPECT_TRUE(std::regex_match(report_address(Where::current()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
}

TEST(Report, OnRow25ItWrapsAndScrollsLikeText) {
  TestRuntime t;
  set_cursor(t.rt, 25, 60);
  run_until_end(t.rt, [&] { error_report(t.rt, err::file_not_found, Where::current()); });
  // 39 characters from column 60: 21 on the old row 25 (now 24), 18 on row 25.
  EXPECT_EQ(t.row_text(24).substr(59, 21), "Run-time error #16 at");
  EXPECT_EQ(t.row_text(25).substr(0, 18).size(), 18u);
  EXPECT_EQ(t.row_text(25)[0], ' ');
  EXPECT_EQ(t.row(), 25);
  EXPECT_EQ(t.col(), 19);
}

TEST(Report, TheReportGoesToTheScreenEvenWhenAFileIsTheOutputChannel) {
  TestRuntime t;
  t.rt.files.channels.output = 1;
  run_until_end(t.rt, [&] { error_report(t.rt, err::file_refused, Where::current()); });
  EXPECT_EQ(t.rt.files.channels.output, -1);
  EXPECT_EQ(t.row_text(1).substr(0, 18), "Run-time error #21");
}

TEST(EndRun, ShowsTheCursorAndLeavesTheScreen) {
  TestRuntime t;
  print_text(t.rt, "keep");
  set_colours(t.rt, 0, 7, -1);
  EXPECT_EQ(run_until_end(t.rt, [&] { end_run(); }), 0);
  EXPECT_EQ(t.row_text(1).substr(0, 4), "keep");
  EXPECT_TRUE(t.rt.con.screen.cursor_shown);
  EXPECT_EQ(t.rt.con.attr, 0x70);
  EXPECT_EQ(t.col(), 5);
  // The terminal shows the cursor at the end.
  EXPECT_NE(t.tty.output.rfind("\x1b[?25h"), std::string::npos);
}

TEST(EndRun, CtrlCAtTheHeadOfTheQueueEndsTheRunBeforeDrawing) {
  TestRuntime t;
  t.tty.type("\x03x");
  EXPECT_EQ(run_until_end(t.rt, [&] { print_text(t.rt, "AB"); }), 0);
  EXPECT_EQ(t.ch(1, 1), ' ');
  // The key after it stays in the queue.
  ASSERT_TRUE(t.rt.keyboard.has_key());
  EXPECT_EQ(t.rt.keyboard.front().ch, 'x');
}

TEST(EndRun, CtrlCBehindAnotherKeyDoesNotEndTheRun) {
  TestRuntime t;
  t.tty.type("y\x03");
  EXPECT_EQ(run_until_end(t.rt, [&] { print_text(t.rt, "AB"); }), -1);
  EXPECT_EQ(t.row_text(1).substr(0, 2), "AB");
}

TEST(EndRun, NoInterruptCheckOnANewLineOrAClear) {
  TestRuntime t;
  t.tty.type("\x03");
  EXPECT_EQ(run_until_end(t.rt,
                          [&] {
                            print_char(t.rt, 13);
                            clear_screen(t.rt);
                          }),
            -1);
  EXPECT_EQ(run_until_end(t.rt, [&] { print_char(t.rt, 'z'); }), 0);
}

TEST(EndRun, TheHalfDrawnScreenReachesTheTerminal) {
  TestRuntime t;
  print_text(t.rt, "half");
  t.tty.type("\x03");
  run_until_end(t.rt, [&] { print_text(t.rt, "rest"); });
  EXPECT_NE(t.tty.output.find("half"), std::string::npos);
  EXPECT_EQ(t.tty.output.find("rest"), std::string::npos);
}

}  // namespace
}  // namespace corvelle
