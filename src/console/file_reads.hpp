#pragma once
// Sequential text read back as the print operations wrote it, from the input
// channel (select_input), and the end-of-file test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

// The longest text one read gives: a longer line comes in parts this long.
constexpr std::size_t kMaxReadText = 32767;

// The input channel's next line: the bytes up to CR LF or a lone LF, which
// are taken but not given; a lone CR is an ordinary byte. The last line may
// end at the end of the file. 62 when nothing is left. From the keyboard,
// the line editor.
std::string read_text_line(Runtime& rt, Where where = Where::current());
// The same, up to a comma or the end of the line (the comma taken too).
std::string read_field(Runtime& rt, Where where = Where::current());
// A file in mode I with nothing left to read, or in mode R positioned past
// its last record. 22 for a number not open, 7 for mode O or A.
bool end_of_file(Runtime& rt, std::int16_t number, Where where = Where::current());

}  // namespace corvelle
