// The public interface over the runtime on the in-memory terminal and a
// temporary directory: the trap as a
// module meets it, the errors that end the run, the screen it reads, and a
// hand-off that carries what the module received and drew.
#include <gtest/gtest.h>

#include <string>

#include "api/api_access.hpp"
#include "corvelle/corvelle.hpp"
#include "handoff/module_header.hpp"
#include "handoff/shared_state.hpp"
#include "platform/memory_process.hpp"
#include "platform/memory_tty.hpp"
#include "api_rig.hpp"
#include "temp_files.hpp"

namespace corvelle {
namespace {

namespace cv = corvelle::api;

TEST(PublicInterface, TrappedErrorsArriveAsTheInterfacesOwnAndResumeEndsTheHandling) {
  Rig r;
  r.files.add_dir("DATA");
  cv::arm_trap(r.m);
  EXPECT_TRUE(cv::trap_armed(r.m));
  EXPECT_EQ(outcome(r, [&] { cv::open_file(r.m, "DATA/NONE.DAT", "I", 1); }), "trapped 16");
  EXPECT_EQ(cv::last_error(r.m), cv::error::file_not_found);
  // A second error while the first is being handled is the report.
  EXPECT_EQ(outcome(r, [&] { cv::raise_error(r.m, 21); }), "ended 0");

  Rig again;
  cv::arm_trap(again.m);
  EXPECT_EQ(outcome(again, [&] { cv::open_file(again.m, "X", "Q", 1); }), "trapped 7");
  cv::resume(again.m);
  EXPECT_EQ(outcome(again, [&] { cv::raise_error(again.m, 21); }), "trapped 21");
  EXPECT_EQ(cv::last_error(again.m), 21);
}

TEST(PublicInterface, ErrorsThatAreNeverTrappedOrHaveNoTrapDrawTheReport) {
  struct Case {
    const char* what;
    bool arm;
    std::function<void(cv::Module&)> call;
    const char* report;
  };
  const Case cases[] = {
      {"no trap", false,
       [](cv::Module& m) {
         cv::close_file(m, 1);
         cv::select_output(m, 3);
       },
       "Run-time error #22"},
      {"cursor off the screen", true, [](cv::Module& m) { cv::set_cursor(m, 26, 1); }, "Run-time error #20"},
      {"colour out of range", true, [](cv::Module& m) { cv::set_colours(m, 32, 0); }, "Run-time error #20"},
      {"cell off the screen", true, [](cv::Module& m) { cv::screen_cell(m, 1, 81); }, "Run-time error #20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    cv::set_cursor(r.m, 5, 1);
    if (c.arm) cv::arm_trap(r.m);
    EXPECT_EQ(outcome(r, [&] { c.call(r.m); }), "ended 0");
    EXPECT_EQ(r.row(5).substr(0, 18), std::string(c.report).substr(0, 18));
  }
}

TEST(PublicInterface, ScreenReadsBackWhatWasDrawnInCodePage437) {
  Rig r;
  cv::set_cursor(r.m, 3, 10);
  cv::set_colours(r.m, 14, 1);
  cv::print_text(r.m, cv::cp437_from_utf8("╔═é"));
  cv::print_number(r.m, -42);
  EXPECT_EQ(cv::screen_cell(r.m, 3, 10), (cv::ScreenCell{201, 0x1E}));
  EXPECT_EQ(cv::screen_cell(r.m, 3, 12).code, 130);
  EXPECT_EQ(cv::cp437_to_utf8(r.row(3).substr(9, 6)), "╔═é-42");
  EXPECT_EQ(cv::cursor_row(r.m), 3);
  EXPECT_EQ(cv::cursor_column(r.m), 16);
  EXPECT_EQ(cv::current_attribute(r.m), 0x1E);
  EXPECT_FALSE(cv::cursor_shown(r.m));
}

TEST(PublicInterface, FilesWrittenThroughTheOutputChannel) {
  Rig r;
  r.files.add_dir("DATA");
  cv::open_file(r.m, "DATA/OUT.DAT", "O", 2);
  cv::select_output(r.m, 2);
  cv::print_text(r.m, "7,3");
  cv::print_char(r.m, 13);
  EXPECT_EQ(cv::open_file_count(r.m), 1);
  cv::close_file(r.m, 0);
  cv::select_output(r.m, -1);
  EXPECT_EQ(cv::open_file_count(r.m), 0);
  EXPECT_EQ(r.files.contents("DATA/OUT.DAT"), "7,3\r\n");
  cv::delete_file(r.m, "DATA/OUT.DAT");
  cv::arm_trap(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::delete_file(r.m, "DATA/OUT.DAT"); }), "trapped 21");
}

TEST(PublicInterface, HandOffCarriesTheDataPathTheScreenAndTheRandomSourceOn) {
  Rig r;
  r.files.add_file("NEXT.CHN", make_module_file("the next program"));
  const double first = cv::next_random(r.m);
  RandomSource expected;
  EXPECT_EQ(first, expected.next());
  cv::set_cursor(r.m, 12, 1);
  cv::print_text(r.m, "DRAWN");
  cv::arm_trap(r.m);

  EXPECT_EQ(outcome(r, [&] { cv::hand_off(r.m, "MISSING.CHN"); }), "trapped 16");
  cv::resume(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::hand_off(r.m, std::string(61, 'N')); }), "trapped 20");
  cv::resume(r.m);
  EXPECT_EQ(outcome(r, [&] { cv::hand_off(r.m, "NEXT.CHN", std::string(255, 'P')); }), "trapped 20");
  cv::resume(r.m);
  EXPECT_FALSE(r.process.replaced);

  EXPECT_EQ(outcome(r, [&] { cv::hand_off(r.m, "NEXT.CHN"); }), "ended 0");
  ASSERT_TRUE(r.process.replaced);
  EXPECT_EQ(r.process.started_image, "the next program");
  std::string why;
  auto sent = parse_shared_state(r.process.sent_state, why);
  ASSERT_TRUE(sent) << why;
  EXPECT_EQ(sent->data_path, "DATA/");
  EXPECT_EQ(sent->console.screen.at(12, 1).ch, 'D');
  EXPECT_EQ(sent->random, expected);
}

TEST(PublicInterface, WhatTheModuleReceived) {
  Rig r;
  EXPECT_TRUE(cv::entered_by_handoff(r.m));
  EXPECT_EQ(cv::data_path(r.m), "DATA/");
  r.start.entered_by_handoff = false;
  r.start.data_path.clear();
  EXPECT_FALSE(cv::entered_by_handoff(r.m));
  EXPECT_EQ(cv::data_path(r.m), "");
}

}  // namespace
}  // namespace corvelle
