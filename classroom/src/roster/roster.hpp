#pragma once
// The class roster: one SQLite database in the class directory, one row per
// person who may sign in. Every statement is prepared with bound values.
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

class Roster {
 public:
  // Opens (and, with `create`, makes) the database. Throws std::runtime_error.
  Roster(const std::string& path, bool create);
  ~Roster();
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;

  // False when the name is taken.
  bool add(const Member& m);
  // False when there is no such member.
  bool remove(const std::string& name);
  bool set_password_hash(const std::string& name, const std::string& hash);
  std::optional<Member> find(const std::string& name);
  std::vector<Member> members();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace classroom
