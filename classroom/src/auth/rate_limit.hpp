#pragma once
// Failed sign-ins counted per key (an account, or an address) in a sliding
// window: after `max_failures` within `window` the key is refused until the
// oldest of them leaves the window. The caller gives the time, so tests need
// no clock.
#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

namespace classroom {

using Clock = std::chrono::steady_clock;

struct RateLimit {
  int max_failures = 5;
  Clock::duration window = std::chrono::minutes(15);
};

class FailureCounter {
 public:
  explicit FailureCounter(RateLimit limit) : limit_(limit) {}

  // Zero when `key` may try now, otherwise how long until it may.
  Clock::duration wait_for(const std::string& key, Clock::time_point now);
  void failed(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key) { failures_.erase(key); }
  // The latest failure of `key` was not one after all (a try counted when it
  // started that then succeeded).
  void forgive(const std::string& key);
  std::size_t tracked() const { return failures_.size(); }

 private:
  void forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) const;
  void prune(Clock::time_point now);

  RateLimit limit_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failures_;
  Clock::time_point last_prune_{};
};

}  // namespace classroom
