#pragma once
// The open terminal connections by the session they were opened with, so
// that a session ended elsewhere (the teacher's reset-password or
// remove-student, an expiry) ends its connection too: the server asks the
// database about them every kCheckEvery, off the I/O thread.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace classroom {

class SignedIn {
 public:
  virtual ~SignedIn() = default;
  virtual void signed_out() = 0;
};

class LiveSessions {
 public:
  static constexpr auto kCheckEvery = std::chrono::seconds(1);

  void add(const std::string& token_hash, const std::shared_ptr<SignedIn>& who) {
    open_[who.get()] = {token_hash, who};
  }
  void remove(const SignedIn* who) { open_.erase(who); }
  std::vector<std::string> hashes() const {
    std::vector<std::string> out;
    for (auto& [key, entry] : open_) out.push_back(entry.token_hash);
    return out;
  }
  // Every connection of a session that has ended is told so.
  void ended(const std::vector<std::string>& token_hashes) {
    std::vector<std::shared_ptr<SignedIn>> gone;
    for (auto& [key, entry] : open_)
      for (auto& hash : token_hashes)
        if (entry.token_hash == hash)
          if (auto who = entry.who.lock()) gone.push_back(who);
    for (auto& who : gone) who->signed_out();
  }
  bool empty() const { return open_.empty(); }

 private:
  struct Entry {
    std::string token_hash;
    std::weak_ptr<SignedIn> who;
  };
  std::map<const SignedIn*, Entry> open_;
};

}  // namespace classroom
