#include "auth/sessions.hpp"

#include <sodium.h>

namespace classroom {

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

std::string Sessions::open(const Member& m, Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
  std::string token = new_token();
  sessions_[token] = {m.name, m.role, m.password_hash, now + lifetime_};
  return token;
}

std::optional<SessionInfo> Sessions::find(const std::string& token, Clock::time_point now) {
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  if (it->second.expires <= now) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second;
}

void Sessions::close_all_of(const std::string& name) {
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.name == name ? sessions_.erase(it) : std::next(it);
}

}  // namespace classroom
