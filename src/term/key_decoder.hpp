#pragma once
// Terminal input bytes to PC keystrokes: control bytes, UTF-8 text in code
// page 437, and the escape sequences of the usual terminals.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/key.hpp"

namespace corvelle {

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence.
  explicit KeyDecoder(int esc_deadline_ms = 50) : deadline_ms_(esc_deadline_ms) {}

  // Decodes the bytes that arrived at time now_ms; complete keys are
  // appended to out.
  void feed(std::string_view bytes, std::int64_t now_ms, std::vector<Key>& out);

  // Called when no byte came: a lone ESC whose deadline has passed becomes
  // ESC, a stale partial sequence is dropped.
  void expire(std::int64_t now_ms, std::vector<Key>& out);

  // Milliseconds until expire() has something to do, or -1.
  int ms_until_deadline(std::int64_t now_ms) const;

  // Bytes taken in but not yet decoded (they travel through a hand-off).
  const std::string& pending() const { return pending_; }
  void set_pending(std::string bytes, std::int64_t now_ms);

 private:
  int deadline_ms_;
  std::string pending_;
  // How much of the unfinished head of pending_ has been scanned already.
  std::size_t scanned_ = 0;
  std::int64_t last_byte_ms_ = 0;

  // Turns pending bytes into keys; at the deadline an unfinished tail is
  // settled (a lone ESC is ESC, anything else is dropped).
  void decode(std::vector<Key>& out, bool at_deadline);
};

}  // namespace corvelle
