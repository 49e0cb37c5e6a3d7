#include "platform/text/utf8.hpp"

namespace corvelle::utf8 {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces, or 0 when it starts no character
// (continuation bytes, C0 and C1, which could only make overlong forms, and
// F5-FF, beyond U+10FFFF).
std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range keeps out overlong forms (E0, F0), the surrogates
// (ED) and code points above U+10FFFF (F4).
bool second_fits(unsigned char lead, unsigned char b) {
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  if (lead == 0xED) hi = 0x9F;
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
  return b >= lo && b <= hi;
}

}  // namespace

Decoded decode(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = announced_length(lead);
  if (length == 0) return {Form::malformed, 0, 1};
  if (length == 1) return {Form::valid, lead, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {Form::truncated, 0, bytes.size()};
    auto b = static_cast<unsigned char>(bytes[k]);
    if (k == 1 ? !second_fits(lead, b) : !continuation(b)) return {Form::malformed, 0, k};
    c = (c << 6) | (b & 0x3F);
  }
  return {Form::valid, c, length};
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace corvelle::utf8
