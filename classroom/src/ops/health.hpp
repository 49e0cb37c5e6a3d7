#pragma once
// What /healthz answers: whether this server can serve every class it holds.
// It names classes and reasons only, never a student.
#include <optional>
#include <string>
#include <vector>

namespace classroom {

// Opens the database at `path` read-only, as a fresh connection, and reads
// its schema: the reason when that fails. Blocks: call it off the I/O thread.
std::optional<std::string> database_problem(const std::string& path);

struct ClassDatabase {
  std::string class_name;
  std::string path;
};

struct Health {
  bool ok = true;
  std::string text;  // the response body
};

// `accepting` false: the server has stopped taking connections.
Health check_health(bool accepting, const std::vector<ClassDatabase>& classes);

}  // namespace classroom
