#pragma once
// The text screen: every operation on the console's cells and cursor, as the
// program calls them. Texts are code page 437 bytes.
#include "console/console.hpp"
#include "console/errors.hpp"

namespace corvelle {

void clear_screen(Console& c);
void set_cursor(Console& c, int row, int col, Where where = Where::current());
void set_colours(Console& c, int fg, int bg, int border, Where where = Where::current());

// Shows the screen on the terminal now.
void flush_screen(Console& c);

}  // namespace corvelle
