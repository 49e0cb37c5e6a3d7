// The keyboard poll and the line editor on the in-memory host.
#include <gtest/gtest.h>

#include <string>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "console_harness.hpp"

namespace corvelle {
namespace {

using testing::TestRuntime;

TEST(Poll, EmptyWhenNothingIsTypedAndNeverWaits) {
  TestRuntime t;
  EXPECT_EQ(poll_keyboard(t.rt), "");
  EXPECT_EQ(t.tty.waits, 0);
}

TEST(Poll, OneByteForACharacterTwoForAKeyWithout) {
  TestRuntime t;
  t.tty.type("\r\x1b[A\x7f\x03");
  t.tty.clock_ms = 1000;  // past the ESC deadline
  EXPECT_EQ(poll_keyboard(t.rt), "\r");
  EXPECT_EQ(poll_keyboard(t.rt), std::string("\0\x48", 2));
  EXPECT_EQ(poll_keyboard(t.rt), "\b");
  EXPECT_EQ(poll_keyboard(t.rt), "\x03");  // Ctrl-C is an ordinary key here
  EXPECT_EQ(poll_keyboard(t.rt), "");
}

TEST(Poll, TheInterruptReportEndsTheRunAtTheNextKeyTaken) {
  TestRuntime t;
  t.tty.interrupt = true;
  EXPECT_EQ(poll_keyboard(t.rt), "");  // an empty poll does not end it
  t.tty.type("a");
  EXPECT_THROW(poll_keyboard(t.rt), RunEnded);
}

// Types keys, then reads a line at row 8, column 21.
std::string read_at_field(TestRuntime& t, std::string keys) {
  t.tty.type(keys);
  set_cursor(t.rt, 8, 21);
  return read_line(t.rt);
}

TEST(LineEditor, EchoesAndReturnsExactlyWhatWasTyped) {
  TestRuntime t;
  EXPECT_EQ(read_at_field(t, " data/ \r"), " data/ ");
  EXPECT_EQ(t.row_text(8).substr(20, 7), " data/ ");
  EXPECT_EQ(t.col(), 28);  // Enter is not echoed
}

TEST(LineEditor, EnterOnAnEmptyLineReturnsEmptyAndLeavesTheCursor) {
  TestRuntime t;
  EXPECT_EQ(read_at_field(t, "\r"), "");
  EXPECT_EQ(t.row(), 8);
  EXPECT_EQ(t.col(), 21);
}

TEST(LineEditor, BackspaceErasesWithABlank) {
  TestRuntime t;
  set_cursor(t.rt, 8, 21);
  print_text(t.rt, "....");
  EXPECT_EQ(read_at_field(t,
                          "ab\x7f"
                          "c\r"),
            "ac");
  EXPECT_EQ(t.row_text(8).substr(20, 4), "ac..");
}

TEST(LineEditor, BackspaceOnAnEmptyLineChangesNothing) {
  TestRuntime t;
  set_cursor(t.rt, 8, 21);
  print_text(t.rt, "...");
  EXPECT_EQ(read_at_field(t, "\b\b\r"), "");
  EXPECT_EQ(t.row_text(8).substr(20, 3), "...");
  EXPECT_EQ(t.col(), 21);
}

TEST(LineEditor, ControlKeysEscAndExtendedKeysAreIgnored) {
  TestRuntime t;
  // ESC alone (the second ESC ends the first at once), Tab, Ctrl-C,
  // Ctrl-S/Q/V, LF, an arrow and F1.
  std::string keys = "a\x1b\x1b";
  t.tty.type(keys);
  t.tty.type_at(200, "\t\x03\x13\x11\x16\n\x1b[B\x1bOPb\r");
  set_cursor(t.rt, 8, 21);
  EXPECT_EQ(read_line(t.rt), "ab");
}

TEST(LineEditor, HighCodesAreAcceptedAndShown) {
  TestRuntime t;
  EXPECT_EQ(read_at_field(t, "caf\xc3\xa9\r"), "caf\x82");
  EXPECT_EQ(t.row_text(8).substr(20, 5), "café");
}

TEST(LineEditor, The255thKeyIsIgnoredButBackspaceFreesAPlace) {
  TestRuntime t;
  std::string keys(255, 'k');
  keys += "\x7fZ\r";
  std::string line = read_at_field(t, keys);
  ASSERT_EQ(line.size(), 254u);
  EXPECT_EQ(line.back(), 'Z');
  EXPECT_EQ(line.substr(0, 253), std::string(253, 'k'));
}

TEST(LineEditor, BackspaceAfterAWrapErasesColumn80OfTheRowAbove) {
  TestRuntime t;
  set_cursor(t.rt, 8, 79);
  t.tty.type("xy\x7f\x7f\r");
  read_line(t.rt);
  EXPECT_EQ(t.row(), 8);
  EXPECT_EQ(t.col(), 79);
  EXPECT_EQ(t.ch(8, 80), ' ');
  EXPECT_EQ(t.ch(8, 79), ' ');
}

TEST(LineEditor, BackspaceAfterAWrapThatScrolled) {
  TestRuntime t;
  set_cursor(t.rt, 25, 80);
  t.tty.type("q\x7f\r");
  read_line(t.rt);
  // The echo in column 80 scrolled row 25 up to row 24.
  EXPECT_EQ(t.row(), 24);
  EXPECT_EQ(t.col(), 80);
  EXPECT_EQ(t.ch(24, 80), ' ');
}

TEST(LineEditor, TheCursorShowsOnlyWhileALineIsRead) {
  TestRuntime t;
  EXPECT_FALSE(t.rt.con.screen.cursor_shown);
  t.tty.type("a");  // no Enter: the script ends and the terminal is gone
  set_cursor(t.rt, 8, 21);
  EXPECT_THROW(read_line(t.rt), RunEnded);
  // The last flush before waiting showed the cursor at the insertion point.
  EXPECT_NE(t.tty.output.find("\x1b[?25h"), std::string::npos);

  TestRuntime u;
  read_at_field(u, "b\r");
  EXPECT_FALSE(u.rt.con.screen.cursor_shown);
}

TEST(LineEditor, TheInterruptReportEndsTheRunAtTheNextKey) {
  TestRuntime t;
  t.tty.type("ab");
  t.tty.interrupt = true;
  EXPECT_THROW(read_at_field(t, ""), RunEnded);
  EXPECT_EQ(t.ch(8, 21), ' ');
}

TEST(WaitForKey, ATerminatingSignalEndsTheRunWithItsStatus) {
  TestRuntime t;
  t.tty.term_signal = 15;
  try {
    wait_for_key(t.rt);
    FAIL();
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.status, 128 + 15);
  }
}

}  // namespace
}  // namespace corvelle
