#pragma once
// The keyboard: keys typed on the terminal, decoded as the PC delivered them.
// A key string is empty, one character (ENTER "\r", ESC "\x1b", Backspace
// "\b", a code page 437 character), or character 0 followed by the PC scan
// code of a key without a character (F1 is {0, 59}, Up {0, 72}).
//
// Ctrl-C, while the screen is drawing, ends the run; an interrupt from
// outside ends it at the next key taken.
#include <string>
#include <string_view>

namespace corvelle::api {

class Module;

inline constexpr std::string_view kKeyEnter = "\r";
inline constexpr std::string_view kKeyEscape = "\x1b";

// The oldest waiting key, or an empty string when none waits; never blocks.
std::string poll_keyboard(Module& m);

// Blocks, using no CPU, until a key waits (the screen is flushed first); the
// key stays waiting for poll_keyboard. Ends the run when the terminal has
// gone or a terminating signal arrived.
void wait_for_key(Module& m);

// The line editor at the cursor: up to 254 codes 32-255 echoed, Backspace
// corrects, ENTER takes the line. The cursor shows while the line is typed;
// no new line follows.
std::string read_line(Module& m);

}  // namespace corvelle::api
