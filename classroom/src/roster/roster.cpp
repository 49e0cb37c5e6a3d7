#include "roster/roster.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace classroom {

namespace {

constexpr int kBusyTimeoutMs = 5000;  // the teacher's command line and the server share the file

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// One prepared statement, finalized on every path.
struct Statement {
  Statement(sqlite3* db, const char* sql) : db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail(db, "roster query");
  }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void bind(int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int v) { sqlite3_bind_int(st, i, v); }
  int step() {
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) fail(db, "roster");
    return rc;
  }
  std::string text(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
  }
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
};

Member member_of(Statement& s) {
  return {s.text(0), s.text(1), sqlite3_column_int(s.st, 2) == 1 ? Role::Teacher : Role::Student};
}

}  // namespace

Roster::Roster(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the roster " + path + ": " + why);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  const char* schema =
      "CREATE TABLE IF NOT EXISTS members ("
      " name TEXT PRIMARY KEY NOT NULL,"
      " password_hash TEXT NOT NULL,"
      " role INTEGER NOT NULL DEFAULT 0)";
  char* err = nullptr;
  if (sqlite3_exec(db_, schema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : "unknown";
    sqlite3_free(err);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot prepare the roster " + path + ": " + why);
  }
}

Roster::~Roster() { sqlite3_close(db_); }

bool Roster::add(const Member& m) {
  Statement s(db_, "INSERT INTO members (name, password_hash, role) VALUES (?1, ?2, ?3)");
  s.bind(1, m.name);
  s.bind(2, m.password_hash);
  s.bind(3, m.role == Role::Teacher ? 1 : 0);
  return s.step() == SQLITE_DONE;
}

bool Roster::remove(const std::string& name) {
  Statement s(db_, "DELETE FROM members WHERE name = ?1");
  s.bind(1, name);
  s.step();
  return sqlite3_changes(db_) > 0;
}

bool Roster::set_password_hash(const std::string& name, const std::string& hash) {
  Statement s(db_, "UPDATE members SET password_hash = ?2 WHERE name = ?1");
  s.bind(1, name);
  s.bind(2, hash);
  s.step();
  return sqlite3_changes(db_) > 0;
}

std::optional<Member> Roster::find(const std::string& name) {
  Statement s(db_, "SELECT name, password_hash, role FROM members WHERE name = ?1");
  s.bind(1, name);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return member_of(s);
}

std::vector<Member> Roster::members() {
  Statement s(db_, "SELECT name, password_hash, role FROM members ORDER BY name");
  std::vector<Member> out;
  while (s.step() == SQLITE_ROW) out.push_back(member_of(s));
  return out;
}

}  // namespace classroom
