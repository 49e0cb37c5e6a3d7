/*
 * Keeps the times of recent failures per key, oldest first, and works out from them how long a key
 * must wait. wait_for is asked before a try, failed records one, and forgive takes the newest
 * back. Times passed in must not run backwards, as trimming stops at the first failure still
 * inside the window.
 */
#include "auth/rate_limit.hpp"

namespace classroom {

void FailureCounter::forget_old(std::deque<Clock::time_point>& times, Clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limit_.window) times.pop_front();
}

// Keys whose failures have all left the window are dropped, so a stream of
// made-up names never grows the table without end.
void FailureCounter::prune(Clock::time_point now) {
  if (now - last_prune_ < limit_.window) return;
  last_prune_ = now;
  for (auto it = failures_.begin(); it != failures_.end();) {
    forget_old(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

Clock::duration FailureCounter::wait_for(const std::string& key, Clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return Clock::duration::zero();
  forget_old(it->second, now);
  if (static_cast<int>(it->second.size()) < limit_.max_failures) return Clock::duration::zero();
  // Trimming left only failures younger than the window, so this is above zero: with a 15 minute
  // window, the oldest failure at minute 2 and now at minute 10, the wait is 7 minutes.
  return it->second.front() + limit_.window - now;
}

void FailureCounter::failed(const std::string& key, Clock::time_point now) {
  prune(now);
  auto& times = failures_[key];
  forget_old(times, now);
  times.push_back(now);
  while (static_cast<int>(times.size()) > limit_.max_failures) times.pop_front();
}

void FailureCounter::forgive(const std::string& key) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return;
  if (!it->second.empty()) it->second.pop_back();
  if (it->second.empty()) failures_.erase(it);
}

}  // namespace classroom
