#include "term/keyboard.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace corvelle {

Keyboard::Keyboard(TtyIo& tty, int esc_deadline_ms) : tty_(tty), decoder_(esc_deadline_ms) {}

void Keyboard::take_pending() {
  std::array<std::uint8_t, 1024> buf;
  std::vector<Key> keys;
  bool got = false;
  // All that has come is read now: the input notice's flag goes down first,
  // so that what comes during the read raises it again.
  tty_.input_may_have_arrived();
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

void Keyboard::take_arrived() {
  if (tty_.input_may_have_arrived()) {
    take_pending();
    return;
  }
  // Nothing has come, but a lone ESC's deadline may have passed, as
  // take_pending would find.
  if (decoder_.pending().empty()) return;
  std::vector<Key> keys;
  decoder_.expire(tty_.now_ms(), keys);
  queue_.insert(queue_.end(), keys.begin(), keys.end());
}

Key Keyboard::pop() {
  Key k = queue_.front();
  queue_.pop_front();
  return k;
}

Wake Keyboard::wait_for_key() {
  take_arrived();
  if (has_key()) return Wake::Input;
  return wait_after_look();
}

Wake Keyboard::wait_after_look() {
  for (;;) {
    if (tty_.closed()) return Wake::Closed;
    switch (tty_.wait(decoder_.ms_until_deadline(tty_.now_ms()))) {
      case Wake::Input:
        // The terminal says input is there: it is read whatever the input
        // notice says, so that a wait never returns at once for input left
        // unread.
        take_pending();
        break;
      case Wake::Timeout:
        take_arrived();  // what came meanwhile, or the lone ESC's deadline
        break;
      case Wake::Signal:
        return Wake::Signal;
      case Wake::Closed:
        return Wake::Closed;
    }
    if (has_key()) return Wake::Input;
  }
}

void Keyboard::restore(const std::vector<Key>& keys, std::string undecoded) {
  queue_.assign(keys.begin(), keys.end());
  decoder_.set_pending(std::move(undecoded), tty_.now_ms());
}

}  // namespace corvelle
