#pragma once
// The screen's drawing steps, shared by the print operations, the line
// editor's echo and the error report. They always draw on the screen,
// whatever the output channel.
#include <cstdint>
#include <string_view>

#include "console/console.hpp"

namespace corvelle {

// One character: the Ctrl-C check, then move back (8) or store and advance.
void draw_char(Console& c, std::uint8_t code);
// Every byte in order, after taking in what the terminal has delivered.
void draw_text(Console& c, std::string_view text);
// 13 is a new line, 8 moves back, 9 a tab; other codes draw.
void draw_code(Console& c, std::uint8_t code);
void new_line(ConsoleState& con);
void move_back(Frame& screen);

}  // namespace corvelle
