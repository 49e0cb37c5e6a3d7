// The text console's drawing operations on the in-memory host.
#include <gtest/gtest.h>

#include <string>

#include "console/errors.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "console_harness.hpp"

namespace corvelle {
namespace {

using testing::TestRuntime;

// One cursor move: the start position, the text and the position expected after it. The name
// becomes the test's suffix, so it has to be unique and made of letters and digits.
struct CursorCase {
  const char* name;
  int start_row, start_col;
  std::string text;  // printed with print_text
  int end_row, end_col;
};

class PrintTextCursor : public ::testing::TestWithParam<CursorCase> {};

// A default console is built for each case, so only set_cursor decides where the text starts. No
// wrap is left pending: the cursor has already moved on when print_text returns.
TEST_P(PrintTextCursor, LeavesTheCursorWhereTheConsoleWould) {
  const auto& c = GetParam();
  TestRuntime t;
  set_cursor(t.rt, c.start_row, c.start_col);
  print_text(t.rt, c.text);
  EXPECT_EQ(t.row(), c.end_row);
  EXPECT_EQ(t.col(), c.end_col);
}

// Rows and columns count from 1. Eighty characters from 3,1 put the last one in column 80 and
// leave the cursor at 4,1. At 25,80 there is no row 26, so the screen scrolls and the row stays
// 25. A second move back at 1,1 has nowhere to go and is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, PrintTextCursor,
                         ::testing::Values(CursorCase{"OneChar", 1, 1, "A", 1, 2},
                                           CursorCase{"Column80WrapsAtOnce", 1, 80, "A", 2, 1},
                                           CursorCase{"EightyCharsEndOnNextRow", 3, 1, std::string(80, 'x'),
                                                      4, 1},
                                           CursorCase{"Row25Column80ScrollsAtOnce", 25, 80, "A", 25, 1},
                                           CursorCase{"MoveBack", 5, 10, "\b", 5, 9},
                                           CursorCase{"MoveBackAtColumn1GoesUp", 5, 1, "\b", 4, 80},
                                           CursorCase{"MoveBackAtHomeStays", 1, 1, "\b\b", 1, 1},
                                           CursorCase{"CarriageReturnIsAGlyph", 2, 2, "\r", 2, 3},
                                           CursorCase{"TabIsAGlyphInText", 2, 2, "\t", 2, 3},
                                           CursorCase{"EmptyText", 7, 7, "", 7, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// row_text returns UTF-8, where the note takes three bytes, so the five bytes compared are 1 + 3 +
// 1. The row stays 1 because only print_char(13) starts a new line.
TEST(Screen, CarriageReturnInTextDrawsItsGlyph) {
  TestRuntime t;
  print_text(t.rt, "a\rb");
  EXPECT_EQ(t.row_text(1).substr(0, 5), "a♪b");
  EXPECT_EQ(t.row(), 1);
}

TEST(Screen, MoveBackNeverErases) {
  TestRuntime t;
  print_text(t.rt, "ab\b");
  EXPECT_EQ(t.ch(1, 2), 'b');
  EXPECT_EQ(t.col(), 2);
}

// The new line has to scroll first and then fill row 25 with the attribute in force now, not the
// one "last" was drawn in. Foreground 16 on background 7 gives 0xF0: 16 sets the top bit and 7
// gives 0x70.
TEST(Screen, NewLineOnRow25ScrollsWithTheCurrentAttribute) {
  TestRuntime t;
  print_text(t.rt, "first");
  set_cursor(t.rt, 25, 1);
  print_text(t.rt, "last");
  set_colours(t.rt, 16, 7, -1);
  print_char(t.rt, 13);
  EXPECT_EQ(t.row_text(24).substr(0, 4), "last");
  EXPECT_EQ(t.ch(1, 1), ' ');  // the old row 1 is gone
  for (int c = 1; c <= kCols; ++c) {
    EXPECT_EQ(t.ch(25, c), 32);
    EXPECT_EQ(t.attr(25, c), 0xF0);
  }
  EXPECT_EQ(t.row(), 25);
  EXPECT_EQ(t.col(), 1);
}

// The 80th character already moves the cursor to row 2, so the new line goes on from there to row
// 3 and row 2 stays blank.
TEST(Screen, EightyCharsThenNewLineLeavesAnEmptyRow) {
  TestRuntime t;
  print_text(t.rt, std::string(80, '='));
  print_char(t.rt, 13);
  EXPECT_EQ(t.row(), 3);
  EXPECT_EQ(t.ch(2, 1), ' ');
}

// The 24th new line moves from row 24 to row 25 and must not scroll yet. Rows are 76 characters
// long, so none wraps by itself. Row 1 is filled with 'A' + 1, and finding 'B' there shows that it
// never moved.
TEST(Screen, TwentyFourRowsDoNotScroll) {
  TestRuntime t;
  for (int r = 1; r <= 24; ++r) {
    print_text(t.rt, std::string(76, static_cast<char>('A' + r)));
    print_char(t.rt, 13);
  }
  EXPECT_EQ(t.row(), 25);
  EXPECT_EQ(t.col(), 1);
  EXPECT_EQ(t.ch(1, 1), 'B');
}

// to_row_delta is 0 when the tab stays on its row and 1 when it wraps to the next.
struct TabCase {
  int from_col;
  int to_row_delta;
  int to_col;
};

class Tab : public ::testing::TestWithParam<TabCase> {};

std::string tab_name(const ::testing::TestParamInfo<TabCase>& info) {
  const TabCase& c = info.param;
  return "FromColumn" + std::to_string(c.from_col) +
         (c.to_row_delta ? std::string("ToColumn1OfTheNextRow") : "ToColumn" + std::to_string(c.to_col));
}

// Stops are the columns after a multiple of eight: 9, 17 and so on up to 73. From 72 the tab moves
// one column to 73. From 73 the next stop would be 81, past the edge, so the cursor goes to column
// 1 of the next row.
TEST_P(Tab, StopsAtTheNextMultipleOfEight) {
  TestRuntime t;
  set_cursor(t.rt, 3, GetParam().from_col);
  print_char(t.rt, 9);
  EXPECT_EQ(t.row(), 3 + GetParam().to_row_delta);
  EXPECT_EQ(t.col(), GetParam().to_col);
}

INSTANTIATE_TEST_SUITE_P(Stops, Tab,
                         ::testing::Values(TabCase{1, 0, 9}, TabCase{8, 0, 9}, TabCase{9, 0, 17},
                                           TabCase{64, 0, 65}, TabCase{65, 0, 73}, TabCase{72, 0, 73},
                                           TabCase{73, 1, 1}, TabCase{80, 1, 1}),
                         tab_name);

// The tab starts at column 4 and stops at 9, so it recolours cells 4 to 8. Cell 9, where the
// cursor lands, keeps the default 0x07.
TEST(Screen, TabDrawsBlanksInTheCurrentAttribute) {
  TestRuntime t;
  print_text(t.rt, "xyz");
  set_colours(t.rt, 0, 7, -1);
  print_char(t.rt, 9);
  EXPECT_EQ(t.ch(1, 4), ' ');
  EXPECT_EQ(t.attr(1, 4), 0x70);
  EXPECT_EQ(t.attr(1, 8), 0x70);
  EXPECT_EQ(t.attr(1, 9), 0x07);
}

TEST(Screen, ClearFillsWithTheCurrentAttributeAndHomesTheCursor) {
  TestRuntime t;
  set_cursor(t.rt, 10, 10);
  set_colours(t.rt, 0, 7, -1);
  // Set beforehand so that the last check can tell whether clearing changes the cursor's
  // visibility.
  t.rt.con.screen.cursor_shown = true;
  clear_screen(t.rt);
  EXPECT_EQ(t.row(), 1);
  EXPECT_EQ(t.col(), 1);
  EXPECT_EQ(t.attr(25, 80), 0x70);
  EXPECT_TRUE(t.rt.con.screen.cursor_shown);
}

struct ColourCase {
  int fg, bg;
  int attr;
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

// Writes the attribute as two hex digits, high half first, so 0x07 ends the name in "07".
std::string colour_name(const ::testing::TestParamInfo<ColourCase>& info) {
  const ColourCase& c = info.param;
  const char* hex = "0123456789ABCDEF";
  const std::string attr{hex[(c.attr >> 4) & 15], hex[c.attr & 15]};
  return "Foreground" + std::to_string(c.fg) + "OnBackground" + std::to_string(c.bg) + "IsAttribute" + attr;
}

// Bit 4 of the foreground becomes bit 7, the low three background bits become bits 4 to 6, and the
// low four foreground bits stay in place. So 31 on 15 is 0x80 + 0x70 + 0x0F = 0xFF, while
// background 8 has no low bits and gives 0x07.
TEST_P(Colours, AttributeFormula) {
  TestRuntime t;
  set_colours(t.rt, GetParam().fg, GetParam().bg, -1);
  EXPECT_EQ(t.rt.con.attr, GetParam().attr);
}

INSTANTIATE_TEST_SUITE_P(Formula, Colours,
                         ::testing::Values(ColourCase{16, 7, 0xF0}, ColourCase{0, 7, 0x70},
                                           ColourCase{7, 0, 0x07}, ColourCase{7, 8, 0x07},
                                           ColourCase{31, 15, 0xFF}, ColourCase{15, 1, 0x1F}),
                         colour_name);

TEST(Screen, CellsKeepTheirAttributeAfterAColourChange) {
  TestRuntime t;
  print_text(t.rt, "a");
  set_colours(t.rt, 0, 7, -1);
  EXPECT_EQ(t.attr(1, 1), 0x07);
}

// Each -1 is handled on its own, so one coordinate can be set while the other stays.
TEST(Screen, CursorMinusOneKeepsEachCoordinate) {
  TestRuntime t;
  set_cursor(t.rt, 12, 34);
  set_cursor(t.rt, -1, -1);
  EXPECT_EQ(t.row(), 12);
  EXPECT_EQ(t.col(), 34);
  set_cursor(t.rt, -1, 5);
  EXPECT_EQ(t.row(), 12);
  EXPECT_EQ(t.col(), 5);
  set_cursor(t.rt, 3, -1);
  EXPECT_EQ(t.row(), 3);
  EXPECT_EQ(t.col(), 5);
}

// A third argument of -1 leaves the border as it was, which is why the other tests pass it.
TEST(Screen, BorderIsKeptOrSet) {
  TestRuntime t;
  set_colours(t.rt, 7, 0, 12);
  EXPECT_EQ(t.rt.con.border, 12);
  set_colours(t.rt, 7, 0, -1);
  EXPECT_EQ(t.rt.con.border, 12);
}

}  // namespace
}  // namespace corvelle
