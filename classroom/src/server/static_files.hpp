#pragma once
// The page's files, read once at start from the web directory (the page's own
// files and the terminal's, installed from the npm registry by the set-up).
// Only the names listed here are served.
#include <map>
#include <string>

namespace classroom {

struct StaticFile {
  std::string content_type;
  std::string body;
};

using StaticFiles = std::map<std::string, StaticFile>;  // by URL path

// Throws std::runtime_error naming the first file that is missing.
StaticFiles load_static_files(const std::string& web_dir);

}  // namespace classroom
