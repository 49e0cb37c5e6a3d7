// The server's copy of a run's screen, and the repaint a returning browser gets.
#include <gtest/gtest.h>

#include "runs/vt_screen.hpp"

namespace classroom {
namespace {

void expect_same(const VtScreen& a, const VtScreen& b) {
  for (int r = 1; r <= kRunRows; ++r)
    for (int c = 1; c <= kRunCols; ++c) {
      ShownCell x = a.cell(r, c), y = b.cell(r, c);
      ASSERT_TRUE(x.ch == y.ch && x.fg == y.fg && x.bg == y.bg && x.blink == y.blink)
          << "cell " << r << "," << c;
    }
  EXPECT_EQ(a.cursor_row(), b.cursor_row());
  EXPECT_EQ(a.cursor_col(), b.cursor_col());
  EXPECT_EQ(a.cursor_visible(), b.cursor_visible());
}

TEST(VtScreen, RepaintGivesAFreshTerminalTheSameScreenCursorAndPen) {
  VtScreen original;
  original.feed("\x1b[2J\x1b[1;1H\x1b[37;40m╔══╗\x1b[5;1H\x1b[30;47m E N D \x1b[0m");
  original.feed("\x1b[23;10H\x1b[5;93;41mWAIT\x1b[25;80H\x1b[97;44mX");
  original.feed("\x1b[?25l\x1b[12;7H\x1b[32;40m");
  VtScreen copy;
  copy.feed("garbage that a fresh page never has\r\n");
  copy.feed(original.repaint());
  expect_same(original, copy);
  EXPECT_EQ(copy.row_text(1).substr(0, 12), "╔══╗");
  EXPECT_EQ(copy.cell(23, 10).fg, 14);
  EXPECT_EQ(copy.cell(23, 10).bg, 4);
  EXPECT_TRUE(copy.cell(23, 10).blink);
  EXPECT_EQ(copy.cell(5, 2).fg, 0);
  EXPECT_EQ(copy.cell(5, 2).bg, 7);
  EXPECT_EQ(copy.cell(25, 80).ch, U'X');
  // The pen the program left set is the one the terminal has after the repaint.
  original.feed("pen");
  copy.feed("pen");
  expect_same(original, copy);
  EXPECT_EQ(copy.cell(12, 7).fg, 2);
}

TEST(VtScreen, ShownCursorStaysShown) {
  VtScreen original;
  original.feed("\x1b[8;21Habc");
  VtScreen copy;
  copy.feed(original.repaint());
  expect_same(original, copy);
  EXPECT_TRUE(copy.cursor_visible());
  EXPECT_EQ(copy.cursor_col(), 24);
}

}  // namespace
}  // namespace classroom
