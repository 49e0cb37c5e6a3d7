#include "term/keyboard.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace corvelle {

Keyboard::Keyboard(TtyIo& tty, int esc_deadline_ms) : tty_(tty), decoder_(esc_deadline_ms) {}

void Keyboard::take_pending() {
  std::array<std::uint8_t, 1024> buf;
  std::vector<Key> keys;
  bool got = false;
  for (;;) {
    std::size_t n = tty_.read(buf.data(), buf.size());
    if (n == 0) break;
    got = true;
    decoder_.feed(std::string_view(reinterpret_cast<const char*>(buf.data()), n), tty_.now_ms(), keys);
    // A read that did not fill the buffer took all there was.
    if (n < buf.size()) break;
  }
  // Nothing new and the deadline gone: a lone ESC is ESC even for a caller
  // that only polls.
  if (!got) decoder_.expire(tty_.now_ms(), keys);
  queue_.insert(queue_.end(), keys.begin(), keys.end());
}

Key Keyboard::pop() {
  Key k = queue_.front();
  queue_.pop_front();
  return k;
}

Wake Keyboard::wait_for_key() {
  take_pending();
  if (has_key()) return Wake::Input;
  return wait_after_look();
}

Wake Keyboard::wait_after_look() { return wait_after_look_until(kNoDeadline); }

Wake Keyboard::wait_after_look_until(std::int64_t until_ms) {
  for (;;) {
    if (tty_.closed()) return Wake::Closed;
    const std::int64_t now = tty_.now_ms();
    int timeout = decoder_.ms_until_deadline(now);
    if (until_ms != kNoDeadline) {
      if (now >= until_ms) return Wake::Timeout;
      const auto left = static_cast<int>(std::min<std::int64_t>(until_ms - now, INT32_MAX));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    Wake w = tty_.wait(timeout);
    if (w == Wake::Signal || w == Wake::Closed) return w;
    take_pending();  // what came, or the lone ESC whose deadline passed
    if (has_key()) return Wake::Input;
  }
}

void Keyboard::restore(const std::vector<Key>& keys, std::string undecoded) {
  queue_.assign(keys.begin(), keys.end());
  decoder_.set_pending(std::move(undecoded), tty_.now_ms());
}

}  // namespace corvelle
