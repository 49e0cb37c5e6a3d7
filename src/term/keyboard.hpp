#pragma once
// The keyboard buffer: keystrokes decoded from the terminal, oldest first.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "term/key.hpp"
#include "term/key_decoder.hpp"
#include "term/tty.hpp"

namespace corvelle {

class Keyboard {
 public:
  // A wait with no time limit of its own.
  static constexpr std::int64_t kNoDeadline = INT64_MAX;

  Keyboard(TtyIo& tty, int esc_deadline_ms);

  // Takes in what the terminal has delivered, without blocking: before a
  // wait, and the look before each print, which must see a Ctrl-C typed by
  // then.
  void take_pending();

  bool has_key() const { return !queue_.empty(); }
  Key front() const { return queue_.front(); }
  Key pop();

  // Blocks without using CPU until a key is waiting, or returns early with
  // the reason when a signal or the terminal's end wakes it.
  Wake wait_for_key();
  // The same without a look first: the wait itself ends at once on what has
  // come (for a caller that has looked, or that has just shown the screen).
  Wake wait_after_look();
  // The same, giving up with Wake::Timeout once the terminal's clock
  // (now_ms) reaches until_ms with no key waiting.
  Wake wait_after_look_until(std::int64_t until_ms);

  // The buffer's contents for a hand-off, and their restoration after one.
  std::vector<Key> queued() const { return {queue_.begin(), queue_.end()}; }
  const std::string& undecoded() const { return decoder_.pending(); }
  void restore(const std::vector<Key>& keys, std::string undecoded);

  // Lets tests put keys in directly.
  void push(Key k) { queue_.push_back(k); }

 private:
  TtyIo& tty_;
  KeyDecoder decoder_;
  std::deque<Key> queue_;
};

}  // namespace corvelle
