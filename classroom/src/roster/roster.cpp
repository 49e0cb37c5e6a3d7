/*
 * Keeps members and their sessions in one SQLite connection that a Roster owns from constructor to
 * destructor. Opening sets the file's mode, then the busy timeout, then brings the schema up to
 * date, so the other methods can count on both tables. Sessions refer to members by name without a
 * foreign key; the methods that remove a member or change a password therefore delete the sessions
 * themselves, in the same transaction.
 */
#include "roster/roster.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "roster/statement.hpp"

namespace classroom {

namespace {

constexpr int kBusyTimeoutMs = 5000;  // the teacher's command line and the server share the file
constexpr mode_t kDatabaseMode = 0600;

// What each version adds to the one before; index 0 makes version 1.
constexpr const char* kUpgrades[kSchemaVersion] = {
    "CREATE TABLE IF NOT EXISTS members ("
    " name TEXT PRIMARY KEY NOT NULL,"
    " password_hash TEXT NOT NULL,"
    " role INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE sessions ("
    " token_hash TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL,"
    " expires INTEGER NOT NULL);"
    "CREATE INDEX sessions_by_name ON sessions (name)",
};

// The query must select name, password_hash and role in this order. Role 1 is a teacher; any other
// number reads as a student.
Member member_of(Statement& s) {
  return {s.text(0), s.text(1), sqlite3_column_int(s.st, 2) == 1 ? Role::Teacher : Role::Student};
}

// Fractions are dropped, so an expiry at 100.9 is stored as 100 and the session is already over
// when the clock reads 100.0.
long long seconds_of(WallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The file is made the owner's alone before SQLite first writes it, and an
// older class's looser file is tightened.
void keep_private(const std::string& path, bool create) {
  if (create) {
    // Without O_TRUNC an existing database keeps its contents, and the mode applies just to a file
    // made here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kDatabaseMode);
    if (fd >= 0) ::close(fd);
  }
  struct stat st {};
  // 077 covers every group and other bit: 0644 leaves 044, so the file is set to 0600.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), kDatabaseMode);
}

}  // namespace

Roster::Roster(const std::string& path, bool create) {
  keep_private(path, create);
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one Roster
  // at the same time.
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the roster " + path + ": " + why);
  }
  // Set before the first statements, as the journal mode and the upgrade may already meet another
  // process's lock.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    // Kept by the file once set; a database held by another process just
    // stays in the mode it has.
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    upgrade(path);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the connection has to be closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Roster::~Roster() { sqlite3_close(db_); }

void Roster::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw std::runtime_error("roster: " + why);
  }
}

void Roster::upgrade(const std::string& path) {
  auto version = [&] {
    Statement s(db_, "PRAGMA user_version");
    s.step();
    return sqlite3_column_int(s.st, 0);
  };
  // The usual case ends here, without a transaction. A new file reads as version 0.
  if (version() == kSchemaVersion) return;
  Transaction t(db_);
  int from = version();  // again, now that no one else can change it
  if (from > kSchemaVersion)
    throw std::runtime_error(
        "the roster " + path + " was made by a newer corvelle-classroom (schema version " +
        std::to_string(from) + "; this one knows up to " + std::to_string(kSchemaVersion) + ")");
  // Version 0 runs both steps, version 1 just the second, and none run if another process upgraded
  // first. Step one says IF NOT EXISTS, so a version 0 file that already has members passes.
  for (int v = from; v < kSchemaVersion; ++v) t.run(kUpgrades[v]);
  t.run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  t.commit();
}

bool Roster::add(const Member& m) {
  Statement s(db_, "INSERT INTO members (name, password_hash, role) VALUES (?1, ?2, ?3)");
  s.bind(1, m.name);
  s.bind(2, m.password_hash);
  s.bind(3, m.role == Role::Teacher ? 1 : 0);
  return s.step() == SQLITE_DONE;
}

std::vector<std::string> Roster::add_all(const std::vector<Member>& people) {
  Transaction t(db_);
  std::vector<std::string> taken;
  {
    Statement s(db_, "INSERT INTO members (name, password_hash, role) VALUES (?1, ?2, ?3)");
    for (const Member& m : people) {
      s.bind(1, m.name);
      s.bind(2, m.password_hash);
      s.bind(3, m.role == Role::Teacher ? 1 : 0);
      // A failed insert undoes itself alone, so the loop goes on and gathers every clash. A name
      // given twice in `people` clashes with its own first row and is reported too.
      if (s.step() != SQLITE_DONE) taken.push_back(m.name);
      // SQLite refuses new values on a statement that has been stepped and not reset.
      s.reset();
    }
  }
  if (taken.empty()) t.commit();
  return taken;
}

bool Roster::remove(const std::string& name) {
  Transaction t(db_);
  Statement s(db_, "DELETE FROM members WHERE name = ?1");
  s.bind(1, name);
  s.step();
  // Read before the next DELETE, which would replace the count with the number of sessions.
  bool removed = sqlite3_changes(db_) > 0;
  Statement end(db_, "DELETE FROM sessions WHERE name = ?1");
  end.bind(1, name);
  end.step();
  t.commit();
  return removed;
}

bool Roster::set_password_hash(const std::string& name, const std::string& hash) {
  Transaction t(db_);
  Statement s(db_, "UPDATE members SET password_hash = ?2 WHERE name = ?1");
  s.bind(1, name);
  s.bind(2, hash);
  s.step();
  // SQLite counts matched rows even when the hash is the same as before, so this tells whether the
  // member exists.
  bool changed = sqlite3_changes(db_) > 0;
  Statement end(db_, "DELETE FROM sessions WHERE name = ?1");
  end.bind(1, name);
  end.step();
  t.commit();
  return changed;
}

std::optional<Member> Roster::find(const std::string& name) {
  Statement s(db_, "SELECT name, password_hash, role FROM members WHERE name = ?1");
  s.bind(1, name);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return member_of(s);
}

std::vector<Member> Roster::members() {
  // The order is by bytes, so capitals come first: Zoe before anna.
  Statement s(db_, "SELECT name, password_hash, role FROM members ORDER BY name");
  std::vector<Member> out;
  while (s.step() == SQLITE_ROW) out.push_back(member_of(s));
  return out;
}

void Roster::open_session(const std::string& token_hash, const std::string& name,
                          WallClock::time_point expires) {
  Statement s(db_, "INSERT INTO sessions (token_hash, name, expires) VALUES (?1, ?2, ?3)");
  s.bind(1, token_hash);
  s.bind(2, name);
  s.bind(3, seconds_of(expires));
  if (s.step() != SQLITE_DONE) sql_failed(db_, "a new session");
}

// Name and role come from the member's present row, so a changed role shows at the next lookup. An
// expired session is refused here but not deleted.
std::optional<StoredSession> Roster::find_session(const std::string& token_hash, WallClock::time_point now) {
  Statement s(db_,
              "SELECT m.name, m.role FROM sessions s JOIN members m ON m.name = s.name"
              " WHERE s.token_hash = ?1 AND s.expires > ?2");
  s.bind(1, token_hash);
  s.bind(2, seconds_of(now));
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return StoredSession{s.text(0), sqlite3_column_int(s.st, 1) == 1 ? Role::Teacher : Role::Student};
}

void Roster::close_session(const std::string& token_hash) {
  Statement s(db_, "DELETE FROM sessions WHERE token_hash = ?1");
  s.bind(1, token_hash);
  s.step();
}

std::vector<std::string> Roster::ended_sessions(const std::vector<std::string>& token_hashes,
                                                WallClock::time_point now) {
  std::vector<std::string> ended;
  // One lookup for each hash, so the answer follows find_session's rule and keeps the input's
  // order.
  for (const std::string& hash : token_hashes)
    if (!find_session(hash, now)) ended.push_back(hash);
  return ended;
}

void Roster::forget_expired(WallClock::time_point now) {
  // The exact opposite of find_session's `expires > now`, so what goes is what a lookup at that
  // time already refuses.
  Statement s(db_, "DELETE FROM sessions WHERE expires <= ?1");
  s.bind(1, seconds_of(now));
  s.step();
}

}  // namespace classroom
