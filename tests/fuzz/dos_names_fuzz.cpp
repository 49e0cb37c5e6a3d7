// DOS names to host names, 8.3 forms and case-blind matching. Invariants:
// a name's components are its runs between separators, up to a NUL, each
// one well-formed UTF-8 without a separator or NUL that converts back to
// exactly its DOS bytes; an 8.3 form is at most 8 and 3 characters of upper
// case with no character DOS refuses, and matches itself and "*.*";
// case-blind equality is equality of the folded forms, which keep the
// length in bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "dos/dos_names.hpp"
#include "text/glyphs.hpp"
#include "text/utf8.hpp"

using namespace corvelle;

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool well_formed_utf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    utf8::Decoded d = utf8::decode(s.substr(at));
    if (d.form != utf8::Form::valid) return false;
    at += d.length;
  }
  return true;
}

void check_host_name(std::string_view dos) {
  HostName h = host_name(dos);
  std::string_view name = dos.substr(0, dos.find('\0'));
  FUZZ_CHECK(h.absolute == (!name.empty() && separator(name.front())));
  std::size_t k = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (separator(name[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && !separator(name[end])) ++end;
    FUZZ_CHECK(k < h.components.size());
    const std::string& c = h.components[k++];
    FUZZ_CHECK(!c.empty());
    FUZZ_CHECK(c.find('/') == std::string::npos && c.find('\0') == std::string::npos);
    FUZZ_CHECK(well_formed_utf8(c));
    FUZZ_CHECK(cp437_from_utf8(c) == name.substr(i, end - i));
    i = end;
  }
  FUZZ_CHECK(k == h.components.size());
  FUZZ_CHECK(name_too_long(dos) == (dos.size() > 255));
}

void check_short_name(std::string_view host) {
  std::string s(short_name(host).view());
  FUZZ_CHECK(s.size() <= 12);
  std::size_t dot = s.find('.');
  FUZZ_CHECK(dot == std::string::npos || s.find('.', dot + 1) == std::string::npos);
  std::size_t base = dot == std::string::npos ? s.size() : dot;
  FUZZ_CHECK(base <= 8);
  FUZZ_CHECK(dot == std::string::npos || s.size() - dot - 1 <= 3);
  for (char c : s) {
    auto b = static_cast<std::uint8_t>(c);
    FUZZ_CHECK(cp437_upper(b) == b);
    FUZZ_CHECK(std::string_view("\"*+,/:;<=>?[\\]| ").find(c) == std::string_view::npos);
    FUZZ_CHECK(b >= 0x20);
  }
  if (!s.empty()) {
    FUZZ_CHECK(wildcard_match(s, "*.*"));
    FUZZ_CHECK(pattern_matches(compile_pattern(s), s));
  }
}

void check_case_blind(std::string_view a, std::string_view b) {
  std::string fa = fold_name(a), fb = fold_name(b);
  FUZZ_CHECK(fa.size() == a.size() && fb.size() == b.size());
  FUZZ_CHECK(fold_name(fa) == fa);
  FUZZ_CHECK(same_name_case_blind(a, b) == (fa == fb));
  FUZZ_CHECK(same_name_case_blind(a, a));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_host_name(bytes);
  check_short_name(bytes);
  std::size_t half = bytes.find('|');
  if (half == std::string_view::npos) half = bytes.size() / 2;
  check_case_blind(bytes.substr(0, half), bytes.substr(half < bytes.size() ? half + 1 : half));
  return 0;
}
