#pragma once
// Code page 437: the one table between the PC's character codes and Unicode.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle {

// The glyph of a code as Unicode (codes 0-31 and 127 are their pictures,
// 0 and 32 blanks, 255 a no-break space).
char32_t cp437_glyph(std::uint8_t code);

// The glyph of a code as UTF-8.
std::string_view cp437_utf8(std::uint8_t code);

// The code whose glyph is this character, for typed or pasted input: only
// codes 32-255 (the pictures of 1-31 and 127 are output-only).
std::optional<std::uint8_t> cp437_from_unicode(char32_t ch);

// A UTF-8 text as code page 437 bytes, every character mapped through the
// whole table (pictures included), for the program's own texts; a character
// the table lacks, and each malformed sequence, becomes '?'.
std::string cp437_from_utf8(std::string_view utf8);

// Code page 437 bytes as UTF-8 through the glyph table (for names and tests).
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace corvelle
