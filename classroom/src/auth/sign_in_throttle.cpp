/*
 * Keeps the start times of recent tries per name and turns their number into a growing delay. A
 * caller asks wait_for first and calls attempt only when it returns zero; both trim old tries, so
 * the delay shrinks again as tries leave the window.
 */
#include "auth/sign_in_throttle.hpp"

#include <algorithm>

namespace classroom {

void SignInThrottle::forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= rule_.window) times.pop_front();
}

Clock::duration SignInThrottle::wait_for(const std::string& key, Clock::time_point now) {
  auto it = tries_.find(key);
  if (it == tries_.end()) return Clock::duration::zero();
  forget_old(it->second, now);
  int over = static_cast<int>(it->second.size()) - rule_.free_tries;
  if (over < 0) return Clock::duration::zero();
  Clock::duration delay = rule_.first_delay;
  // With the default rule, 5 tries give over = 0 and 2 s, 7 give 8 s, and 13 reach 512 s, cut to
  // 300 s. Stopping at longest also keeps the doubling from overflowing.
  for (int i = 0; i < over && delay < rule_.longest; ++i) delay *= 2;
  delay = std::min(delay, rule_.longest);
  // The delay runs from the newest try, and one that has already passed gives zero rather than a
  // negative wait.
  return std::max(Clock::duration::zero(), it->second.back() + delay - now);
}

void SignInThrottle::attempt(const std::string& key, Clock::time_point now) {
  // Names whose tries have all left the window are dropped, so made-up
  // names never grow the table without end.
  if (now - last_prune_ >= rule_.window) {
    last_prune_ = now;
    for (auto it = tries_.begin(); it != tries_.end();) {
      forget_old(it->second, now);
      it = it->second.empty() ? tries_.erase(it) : std::next(it);
    }
  }
  auto& times = tries_[key];
  forget_old(times, now);
  times.push_back(now);
}

}  // namespace classroom
