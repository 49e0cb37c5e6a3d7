/*
 * Moves scripted input from script_ to ready_ once clock_ms reaches it; wait advances that clock
 * itself, so no real time passes.
 */
#include "platform/memory_tty.hpp"

#include <algorithm>
#include <cstring>

namespace corvelle {

void MemoryTty::type_at(std::int64_t at_ms, std::string_view bytes) {
  // Inserting before the first later arrival keeps the script sorted, with equal times in typed
  // order.
  auto pos = std::find_if(script_.begin(), script_.end(), [&](const Arrival& a) { return a.at_ms > at_ms; });
  script_.insert(pos, Arrival{at_ms, std::string(bytes)});
}

void MemoryTty::deliver() {
  while (!script_.empty() && script_.front().at_ms <= clock_ms) {
    ready_ += script_.front().bytes;
    script_.pop_front();
  }
}

void MemoryTty::write(std::string_view bytes) {
  output.append(bytes);
  ++writes;
}

std::size_t MemoryTty::read(std::uint8_t* buf, std::size_t cap) {
  deliver();
  std::size_t n = std::min(cap, ready_.size());
  std::memcpy(buf, ready_.data(), n);
  ready_.erase(0, n);
  return n;
}

Wake MemoryTty::wait(int timeout_ms) {
  ++waits;
  deliver();
  // Input wins; a pending signal_event stays set for a later wait.
  if (!ready_.empty()) return Wake::Input;
  if (signal_event) {
    signal_event = false;
    return Wake::Signal;
  }
  if (script_.empty()) {
    if (timeout_ms >= 0) {
      clock_ms += timeout_ms;
      return Wake::Timeout;
    }
    hung_up = true;
    return Wake::Closed;
  }
  std::int64_t next = script_.front().at_ms;
  // At clock 100 with input due at 150, a timeout of 50 delivers it, while 49 times out at 149.
  if (timeout_ms >= 0 && clock_ms + timeout_ms < next) {
    clock_ms += timeout_ms;
    return Wake::Timeout;
  }
  clock_ms = next;
  deliver();
  return Wake::Input;
}

bool MemoryTty::take_resize() {
  bool r = resized;
  resized = false;
  return r;
}

}  // namespace corvelle
