/*
 * Checks and folds a typed name byte by byte; one character outside the alphabet rejects the whole
 * name.
 */
#include "roster/student_name.hpp"

namespace classroom {

std::optional<std::string> normal_name(std::string_view typed) {
  if (typed.empty() || typed.size() > kMaxNameLength) return std::nullopt;
  std::string out;
  for (char c : typed) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return std::nullopt;
    out += c;
  }
  // Empty input has already returned, so a first character exists: "_ann" passes, ".ann" does not.
  if (out[0] == '.' || out[0] == '-') return std::nullopt;
  return out;
}

std::string name_rule() {
  return "a name is 1 to 32 letters, digits, '.', '_' or '-', not starting with '.' or '-'";
}

}  // namespace classroom
