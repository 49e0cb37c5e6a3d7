/*
 * Ties SQLite handles to scope, so an exception still releases them. A query is prepared on
 * construction, bound, then stepped until SQLITE_DONE; reset readies it for new values. A
 * transaction starts on construction and must be committed before it goes out of scope. Both only
 * borrow the connection, which has to outlive them.
 */
#pragma once
// One prepared SQLite statement of the class's database, finalized on every
// path; a failure is thrown with SQLite's own message.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace classroom {

[[noreturn]] inline void sql_failed(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

struct Statement {
  Statement(sqlite3* db, const char* sql) : db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) sql_failed(db, "roster query");
  }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void bind(int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int v) { sqlite3_bind_int(st, i, v); }
  void bind(int i, long long v) { sqlite3_bind_int64(st, i, v); }
  int step() {
    int rc = sqlite3_step(st);
    // A broken constraint is returned like a row or the end, so the caller must check for it.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT) sql_failed(db, "roster");
    return rc;
  }
  void reset() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  std::string text(int col) {
    // Text is fetched before its byte count, because fetching may convert the column. NULL reads
    // as an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string();
  }
  sqlite3* db;
  sqlite3_stmt* st = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
struct Transaction {
  explicit Transaction(sqlite3* db) : db(db) { run("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    run("COMMIT");
    // Set only after COMMIT succeeds, so a failed one is still rolled back.
    done = true;
  }
  void run(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) sql_failed(db, "roster");
  }
  sqlite3* db;
  bool done = false;
};

}  // namespace classroom
