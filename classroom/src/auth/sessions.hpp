#pragma once
// Signed-in sessions, held in the server's memory only: a token of 32 bytes
// from libsodium's random source, sent to the browser in a cookie. A session
// is also dropped when the member's password hash is no longer the one it was
// made with (a reset, a removal), checked at every use.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "auth/rate_limit.hpp"
#include "roster/roster.hpp"

namespace classroom {

struct SessionInfo {
  std::string name;
  Role role = Role::Student;
  std::string password_hash;  // as at sign-in
  Clock::time_point expires;
};

class Sessions {
 public:
  explicit Sessions(Clock::duration lifetime = std::chrono::hours(12)) : lifetime_(lifetime) {}

  std::string open(const Member& m, Clock::time_point now);
  std::optional<SessionInfo> find(const std::string& token, Clock::time_point now);
  void close(const std::string& token) { sessions_.erase(token); }
  // Drops every session of `name` (on a take-over nothing is dropped: it is the run that moves).
  void close_all_of(const std::string& name);

 private:
  Clock::duration lifetime_;
  std::unordered_map<std::string, SessionInfo> sessions_;
};

// The token as 64 lower-case hex digits.
std::string new_token();

}  // namespace classroom
