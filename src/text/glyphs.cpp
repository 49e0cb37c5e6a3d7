/*
 * Converts whole texts; decode takes at least one byte even when malformed or truncated, so the
 * loop always ends.
 */
#include "text/glyphs.hpp"

namespace corvelle {

std::string cp437_from_utf8(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    utf8::Decoded d = utf8::decode(utf8);
    utf8.remove_prefix(d.length);
    out += glyph_table::text_code(d);
  }
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  for (unsigned char b : cp437) out += cp437_utf8(b);
  return out;
}

}  // namespace corvelle
