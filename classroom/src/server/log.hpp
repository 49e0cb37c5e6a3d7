#pragma once
// One line on standard error per event worth a teacher's reading: starts,
// sign-ins, refusals, runs. Never a password or a session token.
#include <string>

namespace classroom {

void log_line(const std::string& text);

}  // namespace classroom
