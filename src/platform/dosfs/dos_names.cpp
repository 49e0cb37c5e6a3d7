#include "platform/dosfs/dos_names.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dosfs/files.hpp"
#include "platform/text/glyphs.hpp"
#include "platform/text/utf8.hpp"

namespace corvelle {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// One character of a host name. A malformed sequence (at most three bytes,
// none of them 0) stands for its own bytes, above the Unicode range: it
// never equals a real character and matches only the same bytes.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  utf8::Decoded d = utf8::decode(s.substr(i));
  std::string_view bytes = s.substr(i, d.length);
  i += d.length;
  if (d.form == utf8::Form::valid) return d.code_point;
  char32_t packed = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k)
    packed |= char32_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  return char32_t{0x110000u} + packed;
}

// Simple case folding for the letters a DOS name can hold: ASCII, Latin-1
// and the Greek of code page 437.
char32_t fold(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return c - 32;
  return c;
}

constexpr bool invalid_in_short_name(std::uint8_t c) {
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// An ASCII byte in a short name: its upper-case code; '.' and ' ' are
// dropped, controls and the characters DOS refuses replaced by '_'.
constexpr std::uint8_t kDropped = 0;
constexpr std::uint8_t kReplaced = 1;
constexpr std::array<std::uint8_t, 128> ascii_in_short_name() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    auto b = static_cast<std::uint8_t>(c);
    if (c == '.' || c == ' ')
      t[c] = kDropped;
    else if (c < 32 || c == 127 || invalid_in_short_name(b))
      t[c] = kReplaced;
    else
      t[c] = (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : b;
  }
  return t;
}
constexpr std::array<std::uint8_t, 128> kAsciiInShortName = ascii_in_short_name();

// The 11-character blank-padded form of an 8.3 name.
std::array<std::uint8_t, 11> padded(std::string_view name83) {
  std::array<std::uint8_t, 11> out;
  out.fill(' ');
  std::size_t dot = name83.find('.');
  std::string_view base = name83.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name83.substr(dot + 1);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i)
    out[i] = cp437_upper(static_cast<std::uint8_t>(base[i]));
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i)
    out[8 + i] = cp437_upper(static_cast<std::uint8_t>(ext[i]));
  return out;
}

}  // namespace

HostName host_name(std::string_view dos_name) {
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  HostName out;
  out.absolute = !dos_name.empty() && is_separator(dos_name.front());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dos_name.size(); ++i) {
    if (i == dos_name.size() || is_separator(dos_name[i])) {
      if (i > start) out.components.push_back(cp437_to_utf8(dos_name.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

bool name_too_long(std::string_view dos_name) { return dos_name.size() > kMaxDosName; }

PatternParts split_pattern(std::string_view pattern) {
  std::size_t last = pattern.find_last_of("\\/");
  if (last == std::string_view::npos) return {{}, pattern};
  return {pattern.substr(0, last + 1), pattern.substr(last + 1)};
}

bool same_name_case_blind(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(next_code_point(a, i)) != fold(next_code_point(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string fold_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    char32_t f = fold(c);
    if (f == c)
      out.append(s.substr(start, i - start));
    else  // a folded letter has the length of its original
      utf8::append(out, f);
  }
  return out;
}

std::uint8_t cp437_upper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  switch (c) {
    case 0x81:
      return 0x9A;  // ü
    case 0x82:
      return 0x90;  // é
    case 0x84:
      return 0x8E;  // ä
    case 0x86:
      return 0x8F;  // å
    case 0x87:
      return 0x80;  // ç
    case 0x91:
      return 0x92;  // æ
    case 0x94:
      return 0x99;  // ö
    case 0xA4:
      return 0xA5;  // ñ
    case 0x83:
    case 0x85:
    case 0xA0:
      return 'A';
    case 0x88:
    case 0x89:
    case 0x8A:
      return 'E';
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0xA1:
      return 'I';
    case 0x93:
    case 0x95:
    case 0xA2:
      return 'O';
    case 0x96:
    case 0x97:
    case 0xA3:
      return 'U';
    case 0x98:
      return 'Y';
    default:
      return c;
  }
}

std::string short_name(std::string_view host) {
  std::size_t last_dot = host.rfind('.');
  if (last_dot == 0) last_dot = std::string_view::npos;  // a leading dot starts no extension
  // Past 8 (or 3) characters the name is shortened and only the first 6 (or
  // 3) are kept: one more than fits is enough to know. A search converts
  // every name of a directory, so nothing here allocates.
  char base[9], ext[4];
  std::size_t base_n = 0, ext_n = 0;
  bool shortened = false;
  std::size_t i = 0;
  while (i < host.size()) {
    bool in_ext = last_dot != std::string_view::npos && i > last_dot;
    if (i == last_dot) {
      ++i;
      continue;
    }
    // A part held in full is shortened whatever follows in it.
    if (!in_ext && base_n == sizeof base) {
      if (last_dot == std::string_view::npos) break;
      i = last_dot;
      continue;
    }
    if (in_ext && ext_n == sizeof ext) break;
    auto lead = static_cast<unsigned char>(host[i]);
    std::uint8_t b;
    if (lead < 0x80) {
      // ASCII, nearly every host name, needs no decoding: one look in a table.
      ++i;
      std::uint8_t mapped = kAsciiInShortName[lead];
      if (mapped == kDropped) {
        shortened = true;
        continue;
      }
      b = mapped;
      if (mapped == kReplaced) {
        b = '_';
        shortened = true;
      }
    } else {
      char32_t c = next_code_point(host, i);
      auto code = cp437_from_unicode(c);
      b = code ? cp437_upper(*code) : '_';
      if (!code || invalid_in_short_name(b)) {
        b = '_';
        shortened = true;
      }
    }
    if (in_ext)
      ext[ext_n++] = static_cast<char>(b);
    else
      base[base_n++] = static_cast<char>(b);
  }
  if (last_dot != std::string_view::npos && ext_n == 0) shortened = true;  // "name."
  if (base_n == 0 || base_n > 8 || ext_n > 3) shortened = true;
  // At most "BASE~1.EXT" or "BASENAME.EXT": 12 characters, made in place.
  char out[12];
  std::size_t n = 0;
  if (shortened) {
    if (base_n == 0) base[base_n++] = '_';
    base_n = std::min<std::size_t>(base_n, 6);
    ext_n = std::min<std::size_t>(ext_n, 3);
  }
  std::memcpy(out, base, base_n);
  n = base_n;
  if (shortened) {
    out[n++] = '~';
    out[n++] = '1';
  }
  if (ext_n > 0) {
    out[n++] = '.';
    std::memcpy(out + n, ext, ext_n);
    n += ext_n;
  }
  return std::string(out, n);
}

FindPattern compile_pattern(std::string_view dos_pattern) {
  FindPattern p;
  p.chars.fill(' ');
  std::size_t pos = 0, end = 8;
  bool skipping = false;  // after a "*": the rest of the field is ignored
  for (char ch : dos_pattern.substr(0, dos_pattern.find('\0'))) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c == '.') {
      if (end == 11) break;
      pos = 8;
      end = 11;
      skipping = false;
    } else if (skipping) {
      continue;
    } else if (c == '*') {
      while (pos < end) p.chars[pos++] = '?';
      skipping = true;
    } else if (pos < end) {
      p.chars[pos++] = cp437_upper(c);
    }
  }
  return p;
}

bool pattern_matches(const FindPattern& pattern, std::string_view name83) {
  auto name = padded(name83);
  for (std::size_t i = 0; i < name.size(); ++i)
    if (pattern.chars[i] != '?' && pattern.chars[i] != name[i]) return false;
  return true;
}

bool wildcard_match(std::string_view name83, std::string_view dos_pattern) {
  return pattern_matches(compile_pattern(dos_pattern), name83);
}

}  // namespace corvelle
