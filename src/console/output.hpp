#pragma once
// The output channel: the screen, or the file selected for output.
#include <cstdint>
#include <string_view>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

// To the output channel: the screen draws every byte (only 8 acts), a file
// gets the bytes unchanged.
void print_text(Runtime& rt, std::string_view text, Where where = Where::current());
// 13 is a new line (CR LF on a file), 8 moves back, 9 a tab; other codes draw.
void print_char(Runtime& rt, std::uint8_t code, Where where = Where::current());
// The decimal text of a number, with no blank before or after it.
void print_number(Runtime& rt, long value, Where where = Where::current());

}  // namespace corvelle
