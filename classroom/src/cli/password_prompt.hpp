#pragma once
// The teacher types a password twice, not echoed. When standard input is not a
// terminal (a script), the two lines are read from it as they come.
#include <optional>
#include <string>

namespace classroom {

// The password, or nothing (with the reason on standard error) when the two
// differ, input ended, or the password is not acceptable.
std::optional<std::string> ask_new_password(const std::string& for_whom);

}  // namespace classroom
