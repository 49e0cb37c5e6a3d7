#include "term/renderer.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "text/glyphs.hpp"
#include "platform/memory_tty.hpp"
#include "term/renderer_terminfo.hpp"
#include "vt_screen.hpp"

namespace corvelle {
namespace {

// A frame that uses every code and every attribute, with something in the
// last column of every row.
Frame busy_frame() {
  Frame f;
  for (int i = 0; i < 256; ++i) {
    f.at(1 + i / 80, 1 + i % 80) = Cell{static_cast<std::uint8_t>(i), 0x07};
    f.at(5 + i / 80, 1 + i % 80) = Cell{'A', static_cast<std::uint8_t>(i)};
  }
  for (int r = 1; r <= kRows; ++r) f.at(r, kCols) = Cell{static_cast<std::uint8_t>('a' + r), 0x1E};
  f.at(kRows, kCols) = Cell{'Z', 0xF0};
  return f;
}

void expect_shows(const Vt& vt, const Frame& f, int rows = kRows, int cols = kCols) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = f.at(r, c);
      char32_t want = cell.ch == 0 ? U' ' : cp437_glyph(cell.ch);
      ASSERT_EQ(vt.glyph(r, c), want) << "glyph at " << r << "," << c;
      ASSERT_EQ(vt.attr(r, c), cell.attr) << "attribute at " << r << "," << c;
    }
  }
}

struct RendererTest : ::testing::Test {
  MemoryTty tty;
  Renderer renderer;
  Vt vt{25, 80};

  void SetUp() override { vt.scribble(); }

  // One flush; its bytes go to the emulator.
  std::string flush(Frame&& f) { return flush(f); }
  std::string flush(Frame& f) {
    std::size_t from = tty.output.size();
    renderer.flush(f, tty);
    std::string out = tty.output.substr(from);
    vt.feed(out);
    return out;
  }
};

TEST_F(RendererTest, FirstFlushErasesAndPaintsEveryCellInOneWrite) {
  Frame f = busy_frame();
  std::string out = flush(f);
  EXPECT_EQ(tty.writes, 1);
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0;37;40m\x1b[H\x1b[2J", 0), 0u) << "erases in attribute 07 first";
  expect_shows(vt, f);
  EXPECT_FALSE(vt.cursor_visible);
  EXPECT_EQ(vt.pushed_lines, 0) << "column 80 and the last cell never scroll";
}

TEST_F(RendererTest, AFreshBlankScreenReallyReachesTheTerminal) {
  flush(Frame{});
  expect_shows(vt, Frame{});
}

TEST_F(RendererTest, AttributesAsSgr) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x70, "\x1b[0;30;47m"}, {0xF0, "\x1b[0;5;30;47m"},
      {0x1E, "\x1b[0;93;44m"}, {0x4C, "\x1b[0;91;41m"}, {0x23, "\x1b[0;36;42m"},
      {0x08, "\x1b[0;90;40m"}, {0x6F, "\x1b[0;97;43m"}, {0x95, "\x1b[0;5;35;44m"},
  };
  for (const auto& c : cases) {
    Frame f;
    f.at(2, 2) = Cell{'x', c.attr};
    Renderer r;
    r.adopt(Frame{});
    // After a hand-off the pen and the cursor's place are unknown: a full
    // address and every field; the hidden cursor goes back to its cell.
    EXPECT_EQ(r.render(f, {}), std::string("\x1b[2;2H") + c.sgr + "x\x1b[H") << int(c.attr);
  }
}

// Codes 0-31 and 127 are pictures: the only control bytes sent are CSI and
// the moves CR, LF and BS, and the screen shows every picture.
TEST_F(RendererTest, NoRawControlByteReachesTheTerminal) {
  Frame f = busy_frame();
  std::string out = flush(f);
  for (int r = 1; r <= 4; ++r) f.at(r, 2) = Cell{static_cast<std::uint8_t>(r), 0x07};  // a column of pictures
  f.at(3, 1) = Cell{8, 0x07};
  f.at(4, 1) = Cell{10, 0x07};
  out += flush(f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[') << "at " << i;
    } else if (b != '\r' && b != '\n' && b != '\b') {
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "byte " << int(b) << " at " << i;
    }
  }
  expect_shows(vt, f);
}

TEST_F(RendererTest, NothingChangedWritesNothing) {
  Frame f = busy_frame();
  flush(f);
  EXPECT_EQ(flush(f), "");
  f.row = 9;  // a hidden cursor may move unseen
  EXPECT_EQ(flush(f), "");
  EXPECT_EQ(tty.writes, 1);
}

TEST_F(RendererTest, OnlyTheDifferenceIsWritten) {
  Frame f = busy_frame();
  flush(f);
  f.at(12, 40) = Cell{'Q', 0x70};
  f.at(12, 41) = Cell{'R', 0x70};
  std::string out = flush(f);
  // The hidden cursor is put back on its cell after the change.
  // The pen is known from the last flush (0xF0 in the last cell): only its
  // blink goes. The hidden cursor is put back on its cell after the change.
  ASSERT_EQ(f.row, 1);
  ASSERT_EQ(f.col, 1);
  EXPECT_EQ(out, "\x1b[12;40H\x1b[25mQR\x1b[H");
  expect_shows(vt, f);
}

TEST_F(RendererTest, CursorShownHiddenAndMoved) {
  Frame f;
  f.cursor_shown = true;
  f.row = 8;
  f.col = 21;
  std::string out = flush(f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 21));
  EXPECT_TRUE(out.ends_with("\x1b[8;21H\x1b[?25h"));

  f.col = 22;
  EXPECT_EQ(flush(f), "\x1b[C") << "the cursor is known to be shown, one column back";
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 22));

  f.at(8, 21) = Cell{'E', 0x07};
  out = flush(f);
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u) << "hidden while cells are painted";
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 22));

  f.cursor_shown = false;
  EXPECT_EQ(flush(f), "\x1b[?25l");
  EXPECT_FALSE(vt.cursor_visible);
}

TEST_F(RendererTest, CursorInTheLastCell) {
  Frame f = busy_frame();
  f.cursor_shown = true;
  f.row = kRows;
  f.col = kCols;
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(vt.cursor(), std::make_pair(kRows, kCols));
  EXPECT_EQ(vt.pushed_lines, 0);
}

TEST_F(RendererTest, ChangesInColumn80NeverWrapOrScroll) {
  Frame f = busy_frame();
  flush(f);
  for (int r = 1; r <= kRows; ++r) {
    f.at(r, kCols) = Cell{'*', 0x47};
    if (r < kRows) f.at(r + 1, 1) = Cell{'+', 0x07};
  }
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(vt.pushed_lines, 0);
}

TEST_F(RendererTest, FirstFlushErasesALargerTerminal) {
  Vt big(30, 100);
  big.scribble();
  tty.term_size = {30, 100};
  Frame f = busy_frame();
  renderer.flush(f, tty);
  big.feed(tty.output);
  expect_shows(big, f);
  for (int r = 1; r <= 30; ++r) {
    for (int c = 1; c <= 100; ++c) {
      if (r <= kRows && c <= kCols) continue;
      ASSERT_EQ(big.glyph(r, c), U' ') << r << "," << c;
    }
  }
}

TEST_F(RendererTest, SmallTerminalShowsTheSizeNoticeAndAllAgainWhenItGrows) {
  Vt small(20, 60);
  small.scribble();
  tty.term_size = {20, 60};
  Frame f = busy_frame();
  f.cursor_shown = true;
  f.row = 22;
  const Frame cells = f;
  renderer.flush(f, tty);
  small.feed(tty.output);
  expect_shows(small, size_notice_frame({20, 60}), 20, 60);
  EXPECT_EQ(small.glyph(10, 3), U'P');  // "Please make ... (it is 60 x 20)", centred
  EXPECT_EQ(small.pushed_lines, 0);
  EXPECT_FALSE(small.cursor_visible);
  EXPECT_EQ(f, cells);

  // Nothing to add while it stays that size, whatever the page does behind it.
  tty.output.clear();
  f.at(1, 1) = Cell{'#', 0x70};
  renderer.flush(f, tty);
  EXPECT_EQ(tty.output, "");

  // Another small size, which the terminal reports: the notice again, for that size.
  tty.term_size = {10, 30};
  tty.resized = true;
  renderer.flush(f, tty);
  Vt smaller(10, 30);
  smaller.feed(tty.output);
  expect_shows(smaller, size_notice_frame({10, 30}), 10, 30);

  // It grows back: the size change alone brings a whole repaint.
  tty.output.clear();
  tty.term_size = {25, 80};
  tty.resized = true;
  renderer.flush(f, tty);
  vt.feed(tty.output);
  expect_shows(vt, f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(22, 1));
}

TEST_F(RendererTest, AnEndingOnASmallTerminalLeavesWhatFitsOfTheScreen) {
  Vt small(20, 60);
  tty.term_size = {20, 60};
  Frame f = busy_frame();
  f.row = 22;
  f.col = 70;
  renderer.flush(f, tty);  // the notice
  renderer.finish(f, tty);
  small.feed(tty.output);
  expect_shows(small, f, 20, 60);
  EXPECT_EQ(small.pushed_lines, 0);
  EXPECT_TRUE(small.cursor_visible);
  EXPECT_EQ(small.cursor(), std::make_pair(20, 60));
}

// The window's size is asked at the first flush and after the terminal says
// it changed (SIGWINCH, or the return from a stop), never at a key's flush;
// a change so reported is seen at the next flush.
TEST_F(RendererTest, TheSizeIsAskedOnlyAtTheFirstFlushAndAfterAReportedChange) {
  Frame f;
  f.cursor_shown = true;
  f.row = 8;
  f.col = 21;
  flush(f);
  EXPECT_EQ(tty.size_asks, 1);
  for (int k = 0; k < 5; ++k) {
    f.at(8, 21 + k) = Cell{'a', 0x07};
    f.col = 22 + k;
    flush(f);
  }
  EXPECT_EQ(tty.size_asks, 1) << "no question per key";
  tty.term_size = {20, 60};
  tty.resized = true;
  tty.output.clear();
  flush(f);
  EXPECT_EQ(tty.size_asks, 2);
  EXPECT_NE(tty.output.find("60 x 20"), std::string::npos) << "the notice for the new size";
  tty.term_size = {25, 80};
  tty.resized = true;
  vt.scribble();
  flush(f);
  EXPECT_EQ(tty.size_asks, 3);
  expect_shows(vt, f);
}

TEST_F(RendererTest, ResizeOrReturnFromStopRepaintsEverything) {
  Frame f = busy_frame();
  flush(f);
  vt.scribble();  // the shell wrote over it while the program was stopped
  tty.resized = true;
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(flush(f), "");
}

TEST_F(RendererTest, InvalidatePaintsEverythingAgain) {
  Frame f = busy_frame();
  flush(f);
  renderer.invalidate();
  std::string out = flush(f);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_GT(out.size(), 2000u);
}

TEST_F(RendererTest, AdoptedScreenIsNotDrawn) {
  Frame f = busy_frame();
  renderer.adopt(f);
  EXPECT_EQ(flush(f), "");
  EXPECT_EQ(tty.writes, 0);
  f.at(3, 3) = Cell{'k', 0x07};
  // Pen and cursor place unknown after a hand-off; the cursor was hidden.
  ASSERT_EQ(f.row, 1);
  ASSERT_EQ(f.col, 1);
  EXPECT_EQ(flush(f), "\x1b[3;3H\x1b[0;37;40mk\x1b[H");
}

TEST_F(RendererTest, FinishResetsAttributesAndShowsTheCursorInOneWrite) {
  Frame f = busy_frame();
  flush(f);
  f.at(10, 10) = Cell{'!', 0x70};
  f.row = 11;
  f.col = 1;
  int writes = tty.writes;
  std::size_t from = tty.output.size();
  renderer.finish(f, tty);
  std::string out = tty.output.substr(from);
  vt.feed(out);
  EXPECT_EQ(tty.writes, writes + 1);
  EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[11;1H\x1b[?25h"));
  expect_shows(vt, f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(11, 1));
}

TEST_F(RendererTest, RenderDoesNotTakeItsBytesAsShown) {
  Frame f = busy_frame();
  std::string once = renderer.render(f, {});
  EXPECT_EQ(renderer.render(f, {}), once);
  EXPECT_EQ(flush(f), once);
}

TEST_F(RendererTest, AnEchoedKeyIsItsGlyphAndBackspaceThreeBytes) {
  Frame f;
  f.cursor_shown = true;
  f.row = 8;
  f.col = 21;
  flush(f);
  f.at(8, 21) = Cell{'a', 0x07};
  f.col = 22;
  EXPECT_EQ(flush(f), "a");
  f.at(8, 21) = Cell{' ', 0x07};
  f.col = 21;
  EXPECT_EQ(flush(f), "\b \b");
  // A key in column 80 leaves the terminal about to wrap: the cursor is
  // placed on the next row explicitly.
  f.at(8, 21) = Cell{' ', 0x07};
  f.col = 80;
  flush(f);
  f.at(8, 80) = Cell{'z', 0x07};
  f.row = 9;
  f.col = 1;
  EXPECT_EQ(flush(f), "z\r\n");
  f.at(8, 80) = Cell{' ', 0x07};
  f.row = 8;
  f.col = 80;
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 80));
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.pushed_lines, 0);
}

TEST_F(RendererTest, ThePenAndTheCursorAreKnownAcrossFlushes) {
  Frame f;
  f.at(3, 5) = Cell{'x', 0x1E};
  f.at(3, 7) = Cell{' ', 0x1E};
  flush(f);
  f.at(3, 6) = Cell{'y', 0x1E};
  f.at(3, 8) = Cell{'w', 0x1E};
  // From the hidden cursor's cell (1,1); the pen unchanged; the blank
  // between, already right in the pen, written rather than a move.
  EXPECT_EQ(flush(f), "\x1b[3;6Hy w\x1b[H");
  expect_shows(vt, f);
}

TEST_F(RendererTest, BlanksTheEraseMadeAreWrittenOnlyWhereItErasesInDefaults) {
  Frame f;
  f.at(2, 3) = Cell{'x', 0x07};
  f.at(2, 4) = Cell{' ', 0x70};
  // The erased blanks before x are written again: cheaper than a move.
  EXPECT_EQ(flush(f), "\x1b[?25l\x1b[0;37;40m\x1b[H\x1b[2J\n  x\x1b[30;47m \x1b[H");

  MemoryTty plain;
  Renderer lean;
  lean.set_erase_in_colour(false);
  lean.flush(f, plain);
  Vt other(kRows, kCols);
  other.scribble();
  other.feed(plain.output);
  expect_shows(other, f);
  EXPECT_GT(plain.output.size(), static_cast<std::size_t>(kRows * kCols)) << "every blank written";
  EXPECT_LT(plain.output.size(), static_cast<std::size_t>(kRows * kCols + 200)) << "with cheap moves";
}

// Whether `out` holds a repeat (CSI n b).
bool has_repeat(const std::string& out) { return std::regex_search(out, std::regex("\x1b\\[[0-9]*b")); }

// Where the terminal repeats (rep), a run of one glyph in one pen is the
// glyph and CSI n b when that is shorter, up to the last cell of the run that
// changes; never across another pen or glyph, and never without rep.
TEST_F(RendererTest, ARunOfOneGlyphIsRepeatedOnlyWhereTheTerminalRepeatsAndItIsShorter) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Cell>> cells;  // of row 3: from this column on, this cell
    int end;                                  // the last column drawn
    const char* expected;                     // what the row is written as, from its first cell
  };
  const Cell block{219, 0x07}, x{'x', 0x07}, blue_x{'x', 0x1F};
  const Case cases[] = {
      {"a row of blocks", {{1, block}}, 76, "\xe2\x96\x88\x1b[75b"},
      {"two blocks: three bytes each, CSI 1 b is four", {{1, block}}, 2, "\xe2\x96\x88\xe2\x96\x88"},
      {"five letters: CSI 4 b is as long", {{1, x}}, 5, "xxxxx"},
      {"six letters", {{1, x}}, 6, "x\x1b[5b"},
      {"to the last column", {{71, x}}, 80, "x\x1b[9b"},
      {"a change of pen ends the run", {{1, x}, {7, blue_x}}, 12, "x\x1b[5b\x1b[97;44mx\x1b[5b"},
  };
  for (const Case& c : cases) {
    for (bool repeat : {true, false}) {
      MemoryTty t;
      Renderer r;
      r.set_repeat(repeat);
      Frame f;
      for (std::size_t i = 0; i < c.cells.size(); ++i) {
        int until = i + 1 < c.cells.size() ? c.cells[i + 1].first - 1 : c.end;
        for (int col = c.cells[i].first; col <= until; ++col) f.at(3, col) = c.cells[i].second;
      }
      r.flush(f, t);
      Vt shown(kRows, kCols);
      shown.scribble();
      shown.feed(t.output);
      expect_shows(shown, f);
      EXPECT_EQ(has_repeat(t.output), repeat && has_repeat(c.expected))
          << c.what << (repeat ? "" : ", no rep");
      if (repeat) EXPECT_NE(t.output.find(c.expected), std::string::npos) << c.what << ": " << t.output;
    }
  }
}

// A run repeats only as far as its last changed cell: the cells after it
// already show the glyph and are left alone.
TEST_F(RendererTest, ARepeatStopsAtTheLastCellOfTheRunThatChanges) {
  renderer.set_repeat(true);
  Frame f;
  for (int col = 1; col <= 60; ++col) f.at(3, col) = Cell{'-', 0x07};
  flush(f);
  for (int col = 11; col <= 40; ++col) f.at(3, col) = Cell{'=', 0x07};
  EXPECT_EQ(flush(f), "\x1b[3;11H=\x1b[29b\x1b[H");
  for (int col = 11; col <= 40; ++col) f.at(3, col) = Cell{'-', 0x07};
  f.at(3, 60) = Cell{'-', 0x07};
  EXPECT_EQ(flush(f), "\x1b[3;11H-\x1b[29b\x1b[H");
  expect_shows(vt, f);
}

TEST(RendererMoves, TheCheapestMove) {
  Cell row[kCols];
  for (auto& c : row) c = Cell{'r', 0x07};
  struct Case {
    TermCursor from;
    int row, col;
    Rewrite rewrite;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{}, 1, 1, {}, "\x1b[H"},
      {{}, 7, 1, {}, "\x1b[7H"},
      {{}, 7, 9, {}, "\x1b[7;9H"},
      {{5, 10}, 5, 10, {}, ""},
      {{5, 10}, 5, 11, {}, "\x1b[C"},
      {{5, 10}, 5, 12, {10, row}, "rr"},
      {{5, 10}, 5, 12, {11, row}, "\x1b[2C"},
      {{5, 10}, 5, 8, {}, "\b\b"},
      {{5, 10}, 5, 1, {}, "\r"},
      {{5, 10}, 5, 70, {}, "\x1b[70G"},
      {{5, 10}, 6, 1, {}, "\r\n"},
      {{5, 10}, 6, 10, {}, "\n"},
      {{5, 10}, 4, 10, {}, "\x1b[A"},
      {{5, 10}, 20, 10, {}, "\x1b[20d"},
      {{1, 1}, 12, 40, {}, "\x1b[12;40H"},
      {{5, 80, true}, 6, 1, {}, "\r\n"},
      {{5, 80, true}, 5, 80, {}, "\x1b[80G"},
      {{5, 80, true}, 5, 79, {}, "\x1b[79G"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_move(out, c.from, c.row, c.col, c.rewrite);
    EXPECT_EQ(out, c.bytes) << c.from.row << "," << c.from.col << " to " << c.row << "," << c.col;
  }
}

TEST(RendererMoves, TheFewestSgrFields) {
  struct Case {
    int from;
    std::uint8_t to;
    std::string_view bytes;
  };
  const Case cases[] = {
      {kUnknownPen, 0x07, "\x1b[0;37;40m"},
      {0x07, 0x07, ""},
      {0x07, 0x70, "\x1b[30;47m"},
      {0xF0, 0x70, "\x1b[25m"},
      {0x70, 0xF0, "\x1b[5m"},
      {0x1E, 0x1F, "\x1b[97m"},
      {0x87, 0x70, "\x1b[0;30;47m"},
      {0x07, 0x0F, "\x1b[97m"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_pen_change(out, c.from, c.to);
    EXPECT_EQ(out, c.bytes) << c.from << " to " << int(c.to);
  }
}

// The terminal's description says whether erased blanks take the current
// colours; without a description the blanks are written.
TEST(RendererTerminfo, EraseInColourComesFromTheTerminalsDescription) {
  struct Case {
    const char* term;
    bool bce;
  };
  const Case cases[] = {{"xterm", true},   {"xterm-256color", true},   {"linux", true},
                        {"screen", false}, {"vt100", false},           {"", false},
                        {nullptr, false},  {"no-such-terminal", false}};
  for (const auto& c : cases)
    EXPECT_EQ(erases_in_current_colours(c.term), c.bce) << (c.term ? c.term : "(none)");
}

// The terminal's description says whether it repeats: xterm's entries do,
// the console's and screen's do not, and without a description nothing is.
TEST(RendererTerminfo, RepeatComesFromTheTerminalsDescription) {
  struct Case {
    const char* term;
    bool rep;
  };
  const Case cases[] = {{"xterm", true},  {"xterm-256color", true},
                        {"linux", false}, {"screen-256color", false},
                        {"vt100", false}, {"", false},
                        {nullptr, false}, {"no-such-terminal", false}};
  for (const auto& c : cases)
    EXPECT_EQ(terminal_traits(c.term).repeat, c.rep) << (c.term ? c.term : "(none)");
}

}  // namespace
}  // namespace corvelle
