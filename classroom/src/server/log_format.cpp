/*
 * Joins fields in their given order into one line of text, escaping each value but writing keys as
 * they are, so a key must need no quoting.
 */
#include "server/log_format.hpp"

#include <cstdio>

namespace classroom {

std::string log_value(std::string_view value) {
  bool quote = value.empty();
  std::string inner;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control characters
  // and pass unchanged.
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      inner += '\\';
      inner += static_cast<char>(c);
      quote = true;
    } else if (c == '\n') {
      inner += "\\n";
      quote = true;
    } else if (c == '\t') {
      inner += "\\t";
      quote = true;
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      inner += hex;
      quote = true;
    } else {
      if (c == ' ' || c == '=') quote = true;
      inner += static_cast<char>(c);
    }
  }
  return quote ? "\"" + inner + "\"" : inner;
}

std::string log_text(const LogFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += ' ';
    out += key;
    out += '=';
    out += log_value(value);
  }
  return out;
}

}  // namespace classroom
