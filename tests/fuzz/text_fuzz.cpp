// The UTF-8 codec and code page 437. Invariants: every step of a decode
// takes at least one byte and no more than are there; a well-formed
// character written again gives back exactly its bytes; a whole text's
// conversion to code page 437 gives one byte per character; and every code
// page 437 text survives the trip to UTF-8 and back (NUL, drawn as a blank,
// comes back as the blank).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "text/glyphs.hpp"
#include "text/utf8.hpp"

namespace utf8 = corvelle::utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::size_t characters = 0;
  std::string rewritten;
  bool all_valid = true;
  for (std::size_t at = 0; at < bytes.size();) {
    utf8::Decoded d = utf8::decode(bytes.substr(at));
    FUZZ_CHECK(d.length >= 1 && d.length <= bytes.size() - at);
    if (d.form == utf8::Form::truncated) FUZZ_CHECK(at + d.length == bytes.size());
    if (d.form == utf8::Form::valid) {
      FUZZ_CHECK(d.code_point <= 0x10FFFF && (d.code_point < 0xD800 || d.code_point > 0xDFFF));
      std::string again;
      utf8::append(again, d.code_point);
      FUZZ_CHECK(again == bytes.substr(at, d.length));
      if (auto code = corvelle::cp437_from_unicode(d.code_point)) {
        FUZZ_CHECK(*code >= 32);
        // Typed look-alikes (a beta for the sharp s) map there too; the
        // code's own glyph always maps back to it.
        FUZZ_CHECK(corvelle::cp437_from_unicode(corvelle::cp437_glyph(*code)) == code);
      }
    } else {
      all_valid = false;
    }
    rewritten += bytes.substr(at, d.length);
    ++characters;
    at += d.length;
  }
  FUZZ_CHECK(rewritten == bytes);
  std::string cp437 = corvelle::cp437_from_utf8(bytes);
  FUZZ_CHECK(cp437.size() == characters);
  if (all_valid) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
      utf8::Decoded d = utf8::decode(bytes.substr(at));
      utf8::append(text, d.code_point);
      at += d.length;
    }
    FUZZ_CHECK(text == bytes);
  }

  // Any bytes as code page 437.
  std::string back = corvelle::cp437_from_utf8(corvelle::cp437_to_utf8(bytes));
  FUZZ_CHECK(back.size() == bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char expected = bytes[i] == '\0' ? ' ' : bytes[i];
    FUZZ_CHECK(back[i] == expected);
  }
  return 0;
}
