#pragma once
// A name on the roster is also the name of the student's data directory, so
// it is kept to a small, safe alphabet: lower-case letters, digits, '.', '_'
// and '-', 1 to 32 of them, not starting with '.' or '-'. Names are folded to
// lower case, so "Ann" and "ann" are one student.
#include <optional>
#include <string>
#include <string_view>

namespace classroom {

constexpr std::size_t kMaxNameLength = 32;

// The name as stored, or nothing when it cannot be a name.
std::optional<std::string> normal_name(std::string_view typed);

// Why `typed` is not a name, for messages.
std::string name_rule();

}  // namespace classroom
