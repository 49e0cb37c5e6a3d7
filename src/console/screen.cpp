/*
 * Keeps the text screen as cells and a cursor in memory, which flush_screen hands to the renderer
 * to be shown. Text goes through draw_char, which stores a cell with the current attribute and
 * wraps or scrolls through new_line. Pending keys are taken in once per draw_text or draw_code
 * call, and draw_char then looks for Ctrl-C before each character.
 */
#include "console/screen.hpp"

#include "console/error_numbers.hpp"
#include "console/screen_draw.hpp"

namespace corvelle {

namespace {

void scroll_up(ConsoleState& con) {
  auto& cells = con.screen.cells;
  for (int i = 0; i < (kRows - 1) * kCols; ++i) cells[i] = cells[i + kCols];
  con.screen.mark_all();
  // The new bottom row takes the current attribute, not that of the row that moved up.
  for (int c = 1; c <= kCols; ++c) con.screen.at(kRows, c) = Cell{32, con.attr};
}

// Ctrl-C as the oldest waiting key ends the run before anything is drawn.
void interrupt_check(Console& c) {
  if (c.keyboard.has_key() && c.keyboard.front() == Key{3, 0}) {
    c.keyboard.pop();
    flush_screen(c);
    end_run();
  }
}

void tab(Console& c) {
  int col = c.con.screen.col - 1;
  // Stops are counted from zero: at column 3, col is 2 and stop is 8, so blanks run up to column
  // 9. At column 73, stop is 80 and a new line is taken instead, with no blanks drawn.
  int stop = (col + 8) / 8 * 8;
  if (stop >= 79) {
    new_line(c.con);
    return;
  }
  while (c.con.screen.col != stop + 1) draw_char(c, 32);
}

}  // namespace

void new_line(ConsoleState& con) {
  auto& s = con.screen;
  if (s.row == kRows)
    scroll_up(con);
  else
    ++s.row;
  s.col = 1;
}

void move_back(Frame& s) {
  if (s.col > 1) {
    --s.col;
  } else if (s.row > 1) {
    --s.row;
    s.col = kCols;
  }
}

void draw_char(Console& c, std::uint8_t code) {
  interrupt_check(c);
  if (code == 8) {
    move_back(c.con.screen);
    return;
  }
  auto& s = c.con.screen;
  s.at(s.row, s.col) = Cell{code, c.con.attr};
  if (s.col < kCols)
    ++s.col;
  else
    new_line(c.con);
}

void draw_text(Console& c, std::string_view text) {
  c.keyboard.take_pending();
  for (char ch : text) draw_char(c, static_cast<std::uint8_t>(ch));
}

void draw_code(Console& c, std::uint8_t code) {
  c.keyboard.take_pending();
  switch (code) {
    case 13:
      new_line(c.con);
      break;
    case 8:
      move_back(c.con.screen);
      break;
    case 9:
      tab(c);
      break;
    default:
      draw_char(c, code);
  }
}

void clear_screen(Console& c) {
  c.con.screen.cells.fill(Cell{32, c.con.attr});
  c.con.screen.mark_all();
  c.con.screen.row = 1;
  c.con.screen.col = 1;
}

void set_cursor(Console& c, int row, int col, Where where) {
  // Both values are checked before either is stored, so a refused call leaves the cursor where it
  // was; -1 keeps that coordinate.
  if (col != -1 && (col < 1 || col > kCols)) raise_untrapped(err::illegal_argument, where);
  if (row != -1 && (row < 1 || row > kRows)) raise_untrapped(err::illegal_argument, where);
  if (col != -1) c.con.screen.col = col;
  if (row != -1) c.con.screen.row = row;
}

void set_colours(Console& c, int fg, int bg, int border, Where where) {
  if (border != -1) {
    if (border < 0 || border > 31) raise_untrapped(err::illegal_argument, where);
    c.con.border = static_cast<std::uint8_t>(border);
  }
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) raise_untrapped(err::illegal_argument, where);
  // Foregrounds 16 to 31 set the blink bit, and the background keeps three bits: fg 30 with bg 1
  // gives 14 + 16 + 128 = 158, and bg 9 gives the same as bg 1.
  c.con.attr = static_cast<std::uint8_t>((fg & 15) + 16 * (bg & 7) + (fg >= 16 ? 128 : 0));
}

void flush_screen(Console& c) { c.renderer.flush(c.con.screen, c.tty); }

}  // namespace corvelle
