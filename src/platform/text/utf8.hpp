#pragma once
// The one UTF-8 codec: the terminal's input, the program's texts and the
// host's names are all read and written through it, with one rule for
// malformed bytes.
//
// The rule: a character is well formed only in its shortest form, outside
// the surrogates and at most U+10FFFF. A malformed sequence is its lead
// byte with the continuation bytes that fitted so far (at least one byte);
// the byte that broke it starts the next sequence. A sequence cut short by
// the end of the bytes is truncated: a reader of a stream waits for more, a
// reader of a whole text takes it as malformed.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvelle::utf8 {

enum class Form { valid, malformed, truncated };

struct Decoded {
  Form form = Form::malformed;
  char32_t code_point = 0;  // when valid
  std::size_t length = 1;   // the bytes this step takes; all that remain when truncated
};

// The character at the head of bytes (which must not be empty).
Decoded decode(std::string_view bytes);

// A code point at most U+10FFFF, outside the surrogates, in its shortest form.
void append(std::string& out, char32_t code_point);

}  // namespace corvelle::utf8
