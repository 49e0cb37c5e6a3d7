#pragma once
// DOS names on the host: from code page 437 bytes to host components, the
// 8.3 form of a host name, and the DOS wildcard match. Pure functions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle {

// A DOS name as the host sees it: UTF-8 components, "\" and "/" both
// separating, empty components dropped. "E:" stays an ordinary component.
struct HostName {
  bool absolute = false;  // the name began with a separator
  std::vector<std::string> components;
};

// DOS reads a name up to its first NUL; so does this.
HostName host_name(std::string_view dos_name);

// More than kMaxDosName bytes: refused before the host sees it.
bool name_too_long(std::string_view dos_name);

// A search pattern split after its last separator: "C:\SIM\*.*" gives
// directory "C:\SIM\" and name "*.*"; "SIM*.*" gives an empty directory.
struct PatternParts {
  std::string_view directory;
  std::string_view name;
};
PatternParts split_pattern(std::string_view pattern);

// Whether two host names (UTF-8) are the same name when case is ignored.
// Folding keeps every character's UTF-8 length: matching names have the
// same length in bytes.
bool same_name_case_blind(std::string_view a, std::string_view b);
// The folded form under which case-blind names are equal (same length).
std::string fold_name(std::string_view utf8);

// Code page 437 upper case, as DOS folds names (é → É, à → A).
std::uint8_t cp437_upper(std::uint8_t code);

// The 8.3 form of a host name, in code page 437, upper case: a name that
// fits 8.3 only changes case; any other is shortened to at most 12
// characters, "longfilename.txt" → "LONGFI~1.TXT". Held in place, the
// bytes past `length` zero: a search makes one for every entry of a
// directory and copies it whole.
struct ShortName {
  std::array<char, 12> chars{};
  std::size_t length = 0;
  std::string_view view() const { return {chars.data(), length}; }
};
ShortName short_name(std::string_view host_name);

// A wildcard pattern in the DOS form: 8 name and 3 extension characters,
// blank-padded, "*" filling its field with "?".
struct FindPattern {
  std::array<std::uint8_t, 11> chars{};
};
FindPattern compile_pattern(std::string_view dos_pattern);
bool pattern_matches(const FindPattern& pattern, std::string_view name83);

// Case-blind DOS match of an 8.3 name: "*.*", "SIM*.*", "A?C.DAT".
bool wildcard_match(std::string_view name83, std::string_view dos_pattern);

}  // namespace corvelle
