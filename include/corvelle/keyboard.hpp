#pragma once
// The keyboard: keys typed on the terminal, decoded as the PC delivered them.
// A key string is empty, one character (ENTER "\r", ESC "\x1b", Backspace
// "\b", a code page 437 character), or character 0 followed by the PC scan
// code of a key without a character (F1 is {0, 59}, Up {0, 72}).
//
// Ctrl-C, while the screen is drawing, ends the run; an interrupt from
// outside ends it at the next key taken.
#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace corvelle::api {

class Module;

inline constexpr std::string_view kKeyEnter = "\r";
inline constexpr std::string_view kKeyEscape = "\x1b";

using Where = std::source_location;

// The oldest waiting key, or an empty string when none waits; never blocks.
std::string poll_keyboard(Module& m);

// The oldest waiting key, waiting for one up to `milliseconds` (the screen is
// flushed first, and no CPU is used meanwhile); an empty string once the
// time has passed with none, at once for 0. Negative is error 20. Ends the
// run as wait_for_key does.
std::string wait_for_key(Module& m, int milliseconds, Where where = Where::current());

// Blocks, using no CPU, until a key waits (the screen is flushed first); the
// key stays waiting for poll_keyboard. Ends the run when the terminal has
// gone or a terminating signal arrived.
void wait_for_key(Module& m);

// The longest line the line editor takes.
inline constexpr std::size_t kMaxLine = 254;

// The line editor at the cursor: up to 254 codes 32-255 echoed, Backspace
// corrects, ENTER takes the line. The cursor shows while the line is typed;
// no new line follows.
std::string read_line(Module& m);
// The same for a field of `max_length` characters (1 to 254, else error 20):
// a key that would make the line longer is ignored, as the 255th is above.
std::string read_line(Module& m, std::size_t max_length, Where where = Where::current());

}  // namespace corvelle::api
