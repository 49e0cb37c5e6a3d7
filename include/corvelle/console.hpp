#pragma once
// The text console: an 80 x 25 screen of cells, each a code page 437
// character code and an attribute byte (bits 0-3 foreground 0-15, bits 4-6
// background 0-7, bit 7 blink). Rows and columns count from 1. Texts are code
// page 437 bytes; cp437_from_utf8 turns this file's own UTF-8 into them.
//
// The print operations go to the output channel (files.hpp): the screen
// draws, a selected file gets the bytes. Nothing reaches the terminal until
// the screen is flushed, which the runtime does before every wait for a key,
// before file work, before the hand-off and at the end.
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace corvelle::api {

class Module;

using Where = std::source_location;

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct ScreenCell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

// Fills the screen with blanks in the current attribute; the cursor to 1, 1.
void clear_screen(Module& m);
// -1 keeps that coordinate; outside the screen is error 20, never trapped.
void set_cursor(Module& m, int row, int column, Where where = Where::current());
// Foreground 0-31 (16 and up blink), background 0-15, border 0-31 or -1 to
// keep it; outside these is error 20, never trapped.
void set_colours(Module& m, int foreground, int background, int border = -1, Where where = Where::current());

// Every byte drawn at the cursor (8 moves back), wrapping at column 80 and
// scrolling at row 25; on a file, the bytes unchanged.
void print_text(Module& m, std::string_view text, Where where = Where::current());
// 13 is a new line (CR LF on a file), 8 moves back, 9 a tab; other codes draw.
void print_char(Module& m, std::uint8_t code, Where where = Where::current());
// The decimal text of a number, with no blank before or after it.
void print_number(Module& m, long value, Where where = Where::current());

// Shows the screen on the terminal now.
void flush_screen(Module& m);

// What the screen holds: a cell (outside the screen is error 20, never
// trapped), the cursor and the current attribute.
ScreenCell screen_cell(const Module& m, int row, int column, Where where = Where::current());
int cursor_row(const Module& m);
int cursor_column(const Module& m);
bool cursor_shown(const Module& m);
std::uint8_t current_attribute(const Module& m);

// UTF-8 to code page 437 (box drawing and accented letters included); a
// character the code page lacks becomes '?'.
std::string cp437_from_utf8(std::string_view utf8);
// Code page 437 bytes as the UTF-8 of their glyphs.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace corvelle::api
