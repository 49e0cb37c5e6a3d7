#include "console/screen.hpp"

#include <string>

#include "console/error_numbers.hpp"
#include "console/file_table.hpp"
#include "console/screen_draw.hpp"

namespace corvelle {

namespace {

void scroll_up(ConsoleState& con) {
  auto& cells = con.screen.cells;
  for (int i = 0; i < (kRows - 1) * kCols; ++i) cells[i] = cells[i + kCols];
  con.screen.mark_all();
  for (int c = 1; c <= kCols; ++c) con.screen.at(kRows, c) = Cell{32, con.attr};
}

// Ctrl-C as the oldest waiting key ends the run before anything is drawn.
void interrupt_check(Runtime& rt) {
  if (rt.keyboard.has_key() && rt.keyboard.front() == Key{3, 0}) {
    rt.keyboard.pop();
    rt.renderer.flush(rt.con.screen, rt.host.tty);
    end_run(rt);
  }
}

bool to_file(const Channels& channels) { return channels.output != -1; }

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

void draw_char(Runtime& rt, std::uint8_t code) {
  interrupt_check(rt);
  if (code == 8) {
    move_back(rt.con.screen);
    return;
  }
  auto& s = rt.con.screen;
  s.at(s.row, s.col) = Cell{code, rt.con.attr};
  if (s.col < kCols)
    ++s.col;
  else
    new_line(rt.con);
}

void draw_text(Runtime& rt, std::string_view text) {
  rt.keyboard.take_pending();
  for (char ch : text) draw_char(rt, static_cast<std::uint8_t>(ch));
}

void tab(Runtime& rt) {
  int c = rt.con.screen.col - 1;
  int stop = (c + 8) / 8 * 8;
  if (stop >= 79) {
    new_line(rt.con);
    return;
  }
  while (rt.con.screen.col != stop + 1) draw_char(rt, 32);
}

void clear_screen(Runtime& rt) {
  rt.con.screen.cells.fill(Cell{32, rt.con.attr});
  rt.con.screen.mark_all();
  rt.con.screen.row = 1;
  rt.con.screen.col = 1;
}

void set_cursor(Runtime& rt, int row, int col, Where where) {
  if (col != -1 && (col < 1 || col > kCols)) raise_error(rt, err::illegal_argument, where, true);
  if (row != -1 && (row < 1 || row > kRows)) raise_error(rt, err::illegal_argument, where, true);
  if (col != -1) rt.con.screen.col = col;
  if (row != -1) rt.con.screen.row = row;
}

void set_colours(Runtime& rt, int fg, int bg, int border, Where where) {
  if (border != -1) {
    if (border < 0 || border > 31) raise_error(rt, err::illegal_argument, where, true);
    rt.con.border = static_cast<std::uint8_t>(border);
  }
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) raise_error(rt, err::illegal_argument, where, true);
  rt.con.attr = static_cast<std::uint8_t>((fg & 15) + 16 * (bg & 7) + (fg >= 16 ? 128 : 0));
}

void print_text(Runtime& rt, std::string_view text, Where where) {
  if (to_file(rt.channels)) {
    write_to_file(rt, text, where);
    return;
  }
  draw_text(rt, text);
}

void print_char(Runtime& rt, std::uint8_t code, Where where) {
  if (to_file(rt.channels)) {
    if (code == 13)
      write_to_file(rt, "\r\n", where);
    else
      write_to_file(rt, std::string_view(reinterpret_cast<const char*>(&code), 1), where);
    return;
  }
  rt.keyboard.take_pending();
  switch (code) {
    case 13:
      new_line(rt.con);
      break;
    case 8:
      move_back(rt.con.screen);
      break;
    case 9:
      tab(rt);
      break;
    default:
      draw_char(rt, code);
  }
}

void print_number(Runtime& rt, long value, Where where) { print_text(rt, std::to_string(value), where); }

void flush_screen(Runtime& rt) { rt.renderer.flush(rt.con.screen, rt.host.tty); }

}  // namespace corvelle
