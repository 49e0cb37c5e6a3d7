#pragma once
// The keyboard poll and the line editor.
#include <cstddef>
#include <string>

#include "console/console.hpp"

namespace corvelle {

// 0, 1 or 2 bytes; never blocks.
std::string poll_keyboard(Console& c);

// Blocks without using CPU until a key is waiting (the screen is flushed
// first). Ends the run when the terminal is gone or a terminating signal came.
void wait_for_key(Console& c);

// The same, for at most `ms` milliseconds (0: a look without waiting):
// the key string taken, or an empty one when none came in time.
std::string poll_keyboard_within(Console& c, int ms);

// The longest line the editor takes.
constexpr std::size_t kMaxLineLength = 254;

// The line editor: up to max_length (at most kMaxLineLength) codes 32-255,
// Backspace and Enter.
std::string read_line(Console& c, std::size_t max_length = kMaxLineLength);

}  // namespace corvelle
