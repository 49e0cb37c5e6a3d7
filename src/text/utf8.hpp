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
//
// Everything here is constexpr, so that the program's fixed texts and tables
// are made by the compiler rather than at each start.
#include <array>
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

namespace detail {

constexpr bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces, or 0 when it starts no character
// (continuation bytes, C0 and C1, which could only make overlong forms, and
// F5-FF, beyond U+10FFFF).
constexpr std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range keeps out overlong forms (E0, F0), the surrogates
// (ED) and code points above U+10FFFF (F4).
constexpr bool second_fits(unsigned char lead, unsigned char b) {
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  if (lead == 0xED) hi = 0x9F;
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
  return b >= lo && b <= hi;
}

}  // namespace detail

// The character at the head of bytes (which must not be empty).
constexpr Decoded decode(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = detail::announced_length(lead);
  if (length == 0) return {Form::malformed, 0, 1};
  if (length == 1) return {Form::valid, lead, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {Form::truncated, 0, bytes.size()};
    auto b = static_cast<unsigned char>(bytes[k]);
    if (k == 1 ? !detail::second_fits(lead, b) : !detail::continuation(b)) return {Form::malformed, 0, k};
    c = (c << 6) | (b & 0x3F);
  }
  return {Form::valid, c, length};
}

// The bytes of one character, at most four.
struct Encoded {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// A code point at most U+10FFFF, outside the surrogates, in its shortest form.
constexpr Encoded encode(char32_t c) {
  Encoded e;
  auto put = [&e](char32_t b) { e.bytes[e.size++] = static_cast<char>(b); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return e;
}

inline void append(std::string& out, char32_t code_point) { out += encode(code_point).view(); }

}  // namespace corvelle::utf8
