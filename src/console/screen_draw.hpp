#pragma once
// The screen's drawing steps, shared by the print operations, the line
// editor's echo and the error report. They always draw on the screen,
// whatever the output channel.
#include <cstdint>
#include <string_view>

#include "console/runtime.hpp"

namespace corvelle {

// One character: the Ctrl-C check, then move back (8) or store and advance.
void draw_char(Runtime& rt, std::uint8_t code);
// Every byte in order, after taking in what the terminal has delivered.
void draw_text(Runtime& rt, std::string_view text);
void new_line(ConsoleState& con);
void move_back(Frame& screen);
void tab(Runtime& rt);

}  // namespace corvelle
