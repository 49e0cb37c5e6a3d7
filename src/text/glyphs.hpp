#pragma once
// Code page 437: the one table between the PC's character codes and Unicode.
// The table and its two indexes (UTF-8 by code, codes by glyph) are made by
// the compiler, so nothing of it is built at start-up, and the program's
// fixed texts can be turned into code page 437 at build time
// (`cp437_text`).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace corvelle {

namespace glyph_table {

// Codes 0-31 and 127 are shown as their pictures; 0 is a blank like 32.
inline constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

inline constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t glyph(std::uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return code;
  if (code == 127) return 0x2302;
  return kHigh[code - 128];
}

// Every code's glyph as UTF-8.
constexpr std::array<utf8::Encoded, 256> make_utf8() {
  std::array<utf8::Encoded, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = utf8::encode(glyph(static_cast<std::uint8_t>(i)));
  return t;
}
inline constexpr std::array<utf8::Encoded, 256> kUtf8 = make_utf8();

// Codes 1-255 ordered by their glyph (then by code): a text's characters
// are found by a binary search instead of a walk through the whole table.
struct GlyphCode {
  char32_t glyph;
  std::uint8_t code;
  constexpr bool operator<(const GlyphCode& o) const {
    return glyph != o.glyph ? glyph < o.glyph : code < o.code;
  }
};
constexpr std::array<GlyphCode, 255> make_by_glyph() {
  std::array<GlyphCode, 255> t{};
  for (int i = 1; i < 256; ++i)
    t[i - 1] = {glyph(static_cast<std::uint8_t>(i)), static_cast<std::uint8_t>(i)};
  std::sort(t.begin(), t.end());
  return t;
}
inline constexpr std::array<GlyphCode, 255> kByGlyph = make_by_glyph();

// The lowest code from `first` on whose glyph is ch.
constexpr std::optional<std::uint8_t> lookup_any(char32_t ch, int first) {
  auto it = std::lower_bound(kByGlyph.begin(), kByGlyph.end(), GlyphCode{ch, 0});
  for (; it != kByGlyph.end() && it->glyph == ch; ++it)
    if (it->code >= first) return it->code;
  return std::nullopt;
}

// One character of a program's text as its code: pictures included, '?' for
// a character the table lacks or a malformed sequence.
constexpr char text_code(const utf8::Decoded& d) {
  if (d.form != utf8::Form::valid) return '?';
  if (d.code_point >= 32 && d.code_point < 127) return static_cast<char>(d.code_point);
  auto code = lookup_any(d.code_point, 1);
  return code ? static_cast<char>(*code) : '?';
}

}  // namespace glyph_table

// The glyph of a code as Unicode (codes 0-31 and 127 are their pictures,
// 0 and 32 blanks, 255 a no-break space).
constexpr char32_t cp437_glyph(std::uint8_t code) { return glyph_table::glyph(code); }

// The glyph of a code as UTF-8.
constexpr std::string_view cp437_utf8(std::uint8_t code) { return glyph_table::kUtf8[code].view(); }

// The code whose glyph is this character, for typed or pasted input: only
// codes 32-255 (the pictures of 1-31 and 127 are output-only).
constexpr std::optional<std::uint8_t> cp437_from_unicode(char32_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<std::uint8_t>(ch);
  if (ch == 0x03B2) return 225;  // beta, often typed for the sharp s
  if (ch == 0x03BC) return 230;  // micro sign's Greek twin
  return glyph_table::lookup_any(ch, 128);
}

// A UTF-8 text as code page 437 bytes, every character mapped through the
// whole table (pictures included), for the program's own texts; a character
// the table lacks, and each malformed sequence, becomes '?'.
std::string cp437_from_utf8(std::string_view utf8);

// Code page 437 bytes as UTF-8 through the glyph table (for names and tests).
std::string cp437_to_utf8(std::string_view cp437);

// A fixed text of the program in code page 437, made at build time by the
// same rule as cp437_from_utf8; Capacity bounds its length.
template <std::size_t Capacity>
struct Cp437Text {
  std::array<char, Capacity> bytes{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

template <std::size_t Capacity>
constexpr Cp437Text<Capacity> cp437_text(std::string_view utf8) {
  Cp437Text<Capacity> out;
  while (!utf8.empty()) {
    utf8::Decoded d = utf8::decode(utf8);
    utf8.remove_prefix(d.length);
    out.bytes.at(out.size++) = glyph_table::text_code(d);  // past Capacity: no constant, a build error
  }
  return out;
}

}  // namespace corvelle
