#pragma once
// The text console: every screen operation, as the program calls them.
// Texts are code page 437 bytes.
#include <cstdint>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

void clear_screen(Runtime& rt);
void set_cursor(Runtime& rt, int row, int col, Where where = Where::current());
void set_colours(Runtime& rt, int fg, int bg, int border, Where where = Where::current());

// To the output channel: the screen draws every byte (only 8 acts), a file
// gets the bytes unchanged.
void print_text(Runtime& rt, std::string_view text, Where where = Where::current());
// 13 is a new line (CR LF on a file), 8 moves back, 9 a tab; other codes draw.
void print_char(Runtime& rt, std::uint8_t code, Where where = Where::current());
// The decimal text of a number, with no blank before or after it.
void print_number(Runtime& rt, long value, Where where = Where::current());

// Shows the screen on the terminal now.
void flush_screen(Runtime& rt);

}  // namespace corvelle
