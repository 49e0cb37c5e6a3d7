#pragma once
// The class's database: one SQLite file in the class directory with the
// roster (one row per person who may sign in) and the signed-in sessions.
// Every statement is prepared with bound values. It is opened in WAL mode,
// so a reader never waits for the teacher's command line, with a busy
// timeout for the writers; the file is the owner's alone (0600).
//
// The schema's version is the database's user_version. A database of an
// older version is upgraded at open, one step per version, all in one
// transaction; one of a newer version than this program knows is refused,
// never changed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace classroom {

enum class Role { Student, Teacher };

struct Member {
  std::string name;
  std::string password_hash;
  Role role = Role::Student;
};

// A signed-in session as stored: the token itself is never stored, only
// its hash (auth/sessions.hpp).
struct StoredSession {
  std::string name;
  Role role = Role::Student;
};

using WallClock = std::chrono::system_clock;

constexpr int kSchemaVersion = 2;

class Roster {
 public:
  // Opens (and, with `create`, makes) the database. Throws std::runtime_error.
  Roster(const std::string& path, bool create);
  ~Roster();
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;

  // False when the name is taken.
  bool add(const Member& m);
  // Everyone or no one: the names already on the roster when any is, and
  // then nothing is added.
  std::vector<std::string> add_all(const std::vector<Member>& people);
  // False when there is no such member. Their sessions end with them.
  bool remove(const std::string& name);
  // Every session of the member ends: they sign in with the new password.
  bool set_password_hash(const std::string& name, const std::string& hash);
  std::optional<Member> find(const std::string& name);
  std::vector<Member> members();

  void open_session(const std::string& token_hash, const std::string& name, WallClock::time_point expires);
  // The session's member, while it has not expired and they are on the roster.
  std::optional<StoredSession> find_session(const std::string& token_hash, WallClock::time_point now);
  void close_session(const std::string& token_hash);
  // Of `token_hashes`, those that are no longer valid.
  std::vector<std::string> ended_sessions(const std::vector<std::string>& token_hashes,
                                          WallClock::time_point now);
  // Expired sessions are deleted.
  void forget_expired(WallClock::time_point now);

 private:
  void exec(const char* sql);
  void upgrade(const std::string& path);

  sqlite3* db_ = nullptr;
};

}  // namespace classroom
