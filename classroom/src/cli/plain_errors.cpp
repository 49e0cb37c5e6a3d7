/*
 * Builds the text from a file system error's paths and system message, and uses what() for any
 * other exception.
 */
#include "cli/plain_errors.hpp"

#include <filesystem>

namespace classroom {

std::string plain_reason(const std::exception& e) {
  if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string out = fs_error->path1().string();
    if (!fs_error->path2().empty()) out += " or " + fs_error->path2().string();
    return out + ": " + fs_error->code().message();
  }
  return e.what();
}

}  // namespace classroom
