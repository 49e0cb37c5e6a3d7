/*
 * Carries the interface's screen calls over to the runtime's console, reached through m.rt. The
 * calls that clear, move the cursor, set colours or print run inside translated, so an error the
 * runtime traps reaches the module as the interface's TrappedError. Where they take a source
 * location they pass it on, so that the error belongs to the module's own line. The query
 * functions read the runtime's screen state directly.
 */
#include "corvelle/console.hpp"

#include "api/api_access.hpp"
#include "console/error_numbers.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "text/glyphs.hpp"

namespace corvelle::api {

// screen_cell checks its arguments against the interface's sizes but indexes the runtime's screen,
// so the two must agree.
static_assert(kScreenRows == corvelle::kRows && kScreenColumns == corvelle::kCols);

void clear_screen(Module& m) {
  translated([&] { corvelle::clear_screen(m.rt); });
}

void set_cursor(Module& m, int row, int column, Where where) {
  translated([&] { corvelle::set_cursor(m.rt, row, column, where); });
}

void set_colours(Module& m, int foreground, int background, int border, Where where) {
  translated([&] { corvelle::set_colours(m.rt, foreground, background, border, where); });
}

void print_text(Module& m, std::string_view text, Where where) {
  translated([&] { corvelle::print_text(m.rt, text, where); });
}

void print_char(Module& m, std::uint8_t code, Where where) {
  translated([&] { corvelle::print_char(m.rt, code, where); });
}

void print_number(Module& m, long value, Where where) {
  translated([&] { corvelle::print_number(m.rt, value, where); });
}

void flush_screen(Module& m) { corvelle::flush_screen(m.rt); }

ScreenCell screen_cell(const Module& m, int row, int column, Where where) {
  // Tested before the lookup, because at() gets the values unchanged; both count from 1, so row 0
  // is already error 20.
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
    corvelle::raise_error(m.rt.err, corvelle::err::illegal_argument, where, true);
  const corvelle::Cell& c = m.rt.con.screen.at(row, column);
  return ScreenCell{c.ch, c.attr};
}

int cursor_row(const Module& m) { return m.rt.con.screen.row; }
int cursor_column(const Module& m) { return m.rt.con.screen.col; }
bool cursor_shown(const Module& m) { return m.rt.con.screen.cursor_shown; }
std::uint8_t current_attribute(const Module& m) { return m.rt.con.attr; }

std::string cp437_from_utf8(std::string_view utf8) { return corvelle::cp437_from_utf8(utf8); }
std::string cp437_to_utf8(std::string_view cp437) { return corvelle::cp437_to_utf8(cp437); }

}  // namespace corvelle::api
