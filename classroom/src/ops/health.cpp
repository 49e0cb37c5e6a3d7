/*
 * Tries each class database in turn and builds the health answer from the failures, or one ok line
 * when there are none.
 */
#include "ops/health.hpp"

#include <sqlite3.h>

namespace classroom {

std::optional<std::string> database_problem(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::optional<std::string> problem;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    // Opening alone can succeed on a damaged file, since SQLite reads it lazily; this query makes
    // it read the schema.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  // The message belongs to the connection, so it is copied before the close.
  if (rc != SQLITE_OK) problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  return problem;
}

Health check_health(bool accepting, const std::vector<ClassDatabase>& classes) {
  Health h;
  if (!accepting) {
    h.ok = false;
    h.text += "unavailable: the server is not accepting connections\n";
  }
  for (const ClassDatabase& c : classes)
    if (auto problem = database_problem(c.path)) {
      h.ok = false;
      h.text +=
          "unavailable: the database of class " + c.class_name + " cannot be opened: " + *problem + "\n";
    }
  if (h.ok)
    h.text = "ok: " + std::to_string(classes.size()) + (classes.size() == 1 ? " class\n" : " classes\n");
  return h;
}

}  // namespace classroom
