#pragma once
// Failed sign-ins per name. The first `free_tries` within the window are
// checked at once; after them each further try must wait a delay that
// doubles with every failure, up to `longest`. A try is counted when it
// starts, so guesses in flight hold their places; a try that is told to
// wait is not counted, so no one can keep a student out by guessing, and
// the right password works as soon as the delay has passed. The caller
// gives the time, so tests need no clock.
#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

#include "auth/rate_limit.hpp"

namespace classroom {

struct NameThrottle {
  int free_tries = 5;
  Clock::duration window = std::chrono::minutes(15);
  Clock::duration first_delay = std::chrono::seconds(2);
  Clock::duration longest = std::chrono::minutes(5);
};

class SignInThrottle {
 public:
  explicit SignInThrottle(NameThrottle rule) : rule_(rule) {}

  // Zero when `key` may try now, otherwise how long until it may.
  Clock::duration wait_for(const std::string& key, Clock::time_point now);
  // A try has started: it counts as a failure until it succeeds.
  void attempt(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key) { tries_.erase(key); }
  std::size_t tracked() const { return tries_.size(); }

 private:
  void forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) const;

  NameThrottle rule_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> tries_;
  Clock::time_point last_prune_{};
};

}  // namespace classroom
