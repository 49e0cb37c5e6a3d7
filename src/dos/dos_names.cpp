#include "dos/dos_names.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/files.hpp"
#include "text/glyphs.hpp"
#include "text/utf8.hpp"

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

// A byte of a host name in a short name: its upper-case code, and what
// happened to it. '.' and ' ' are dropped; controls and the characters DOS
// refuses become '_'; a byte beyond ASCII starts a character decoded whole.
constexpr std::uint8_t kReplacedBit = 1;
constexpr std::uint8_t kDroppedBit = 2;
constexpr std::uint8_t kBeyondAsciiBit = 4;
struct ShortByte {
  std::uint8_t code = '_';
  std::uint8_t kind = 0;
};
constexpr std::array<ShortByte, 256> short_bytes() {
  std::array<ShortByte, 256> t{};
  for (int c = 0; c < 256; ++c) {
    auto b = static_cast<std::uint8_t>(c);
    if (c >= 0x80)
      t[c] = {'_', kBeyondAsciiBit};
    else if (c == '.' || c == ' ')
      t[c] = {'_', kDroppedBit};
    else if (c < 32 || c == 127 || invalid_in_short_name(b))
      t[c] = {'_', kReplacedBit};
    else
      t[c] = {(c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : b, 0};
  }
  return t;
}
constexpr std::array<ShortByte, 256> kShortBytes = short_bytes();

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

namespace {

// One part of a short name, the base or the extension, mapped character by
// character until `room` are held: one more than the part keeps is enough
// to know it must be shortened. `shortened` when a character was dropped or
// replaced. A search converts every name of a directory: nothing here
// allocates, and ASCII, nearly every host name, takes one look in a table.
struct MappedPart {
  std::size_t length = 0;
  bool shortened = false;
};

// A character beyond ASCII at the head of `rest`: its upper-case code page
// 437 code, or '_' for one the code page lacks or DOS refuses.
struct MappedChar {
  std::uint8_t code = '_';
  std::size_t length = 1;
  bool replaced = false;
};

MappedChar map_non_ascii(std::string_view rest) {
  std::size_t i = 0;
  char32_t c = next_code_point(rest, i);
  auto code = cp437_from_unicode(c);
  MappedChar m{code ? cp437_upper(*code) : std::uint8_t{'_'}, i, false};
  if (!code || invalid_in_short_name(m.code)) {
    m.code = '_';
    m.replaced = true;
  }
  return m;
}

MappedPart map_part_slowly(std::string_view part, char* out, std::size_t room) {
  MappedPart m;
  std::size_t n = 0, i = 0;
  while (i < part.size() && n < room) {
    ShortByte b = kShortBytes[static_cast<unsigned char>(part[i])];
    if (b.kind & kBeyondAsciiBit) {
      // Decoded within the part: a malformed sequence never takes the dot.
      MappedChar c = map_non_ascii(part.substr(i));
      i += c.length;
      b = {c.code, c.replaced ? kReplacedBit : std::uint8_t{0}};
    } else {
      ++i;
    }
    if (b.kind & kDroppedBit) {
      m.shortened = true;
      continue;
    }
    if (b.kind & kReplacedBit) m.shortened = true;
    out[n++] = static_cast<char>(b.code);
  }
  m.length = n;
  return m;
}

MappedPart map_part(std::string_view part, char* out, std::size_t room) {
  // Nearly every host name is plain ASCII, whose first `room` bytes map one
  // to one: a loop of fixed length, without a branch on the bytes.
  std::size_t take = std::min(part.size(), room);
  std::uint8_t kinds = 0;
  for (std::size_t k = 0; k < take; ++k) {
    ShortByte b = kShortBytes[static_cast<unsigned char>(part[k])];
    out[k] = static_cast<char>(b.code);
    kinds |= b.kind;
  }
  if (kinds & (kDroppedBit | kBeyondAsciiBit)) return map_part_slowly(part, out, room);
  return {take, (kinds & kReplacedBit) != 0};
}

}  // namespace

ShortName short_name(std::string_view host) {
  const void* dot = host.empty() ? nullptr : ::memrchr(host.data(), '.', host.size());
  std::size_t last_dot =
      dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - host.data()) : std::string_view::npos;
  if (last_dot == 0) last_dot = std::string_view::npos;  // a leading dot starts no extension
  bool has_ext = last_dot != std::string_view::npos;
  constexpr std::size_t kBase = 8, kExt = 3, kKeptWhenShortened = 6;
  // At most "BASE~1.EXT" or "BASENAME.EXT": 12 characters, made in place,
  // a byte at a time: the bytes are read back at once, and a wide load of
  // narrow stores would wait for them to reach the cache.
  ShortName out;
  char* p = out.chars.data();
  char ext[kExt + 1];
  MappedPart b = map_part(host.substr(0, last_dot), p, kBase + 1);
  MappedPart e = has_ext ? map_part(host.substr(last_dot + 1), ext, sizeof ext) : MappedPart{};
  bool shortened = b.shortened || e.shortened;
  if (has_ext && e.length == 0) shortened = true;  // "name."
  if (b.length == 0 || b.length > kBase || e.length > kExt) shortened = true;
  std::size_t n = b.length;
  if (shortened) {
    if (n == 0) p[n++] = '_';
    n = std::min(n, kKeptWhenShortened);
    p[n++] = '~';
    p[n++] = '1';
  }
  if (e.length > 0) {
    p[n++] = '.';
    for (std::size_t k = 0; k < e.length && k < kExt; ++k) p[n++] = ext[k];
  }
  for (std::size_t k = n; k < out.chars.size(); ++k) p[k] = 0;
  out.length = n;
  return out;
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
