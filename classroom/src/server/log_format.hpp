#pragma once
// The one form of every log line: key=value pairs separated by spaces, a
// value in double quotes when it holds a space, a quote, an equals sign or
// nothing at all, with backslash escapes for quotes, backslashes and control
// characters, so that one event is always exactly one line.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace classroom {

using LogFields = std::vector<std::pair<std::string, std::string>>;

std::string log_value(std::string_view value);
std::string log_text(const LogFields& fields);

}  // namespace classroom
