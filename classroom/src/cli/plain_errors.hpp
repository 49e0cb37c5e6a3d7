#pragma once
// An error as a teacher reads it: a file system error as the file and what
// is wrong with it, not the library's wording ("filesystem error: cannot
// make canonical path ...").
#include <exception>
#include <string>

namespace classroom {

std::string plain_reason(const std::exception& e);

}  // namespace classroom
