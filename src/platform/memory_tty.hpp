#pragma once
// The terminal's in-memory twin: records every write and plays scripted
// input on a scripted clock. When the script has run out, a wait reports the
// terminal as gone, so a test never hangs.
#include <cstdint>
#include <deque>
#include <string>

#include "term/tty.hpp"

namespace corvelle {

class MemoryTty : public TtyIo {
 public:
  // Input that is there now.
  void type(std::string_view bytes) { type_at(clock_ms, bytes); }
  // Input that arrives when the clock reaches at_ms.
  void type_at(std::int64_t at_ms, std::string_view bytes);

  void write(std::string_view bytes) override;
  std::size_t read(std::uint8_t* buf, std::size_t cap) override;
  Wake wait(int timeout_ms) override;
  bool closed() override { return hung_up; }
  TermSize size() override {
    ++size_asks;
    return term_size;
  }
  std::int64_t now_ms() override { return clock_ms; }
  bool take_resize() override;
  bool interrupt_requested() override { return interrupt; }
  int termination_signal() override { return term_signal; }

  std::string output;  // every byte written
  int writes = 0;      // write calls
  int waits = 0;       // wait calls
  int size_asks = 0;   // size calls
  std::int64_t clock_ms = 0;
  TermSize term_size{};  // a change is seen once `resized` says so, as SIGWINCH does
  bool interrupt = false;
  int term_signal = 0;
  bool resized = false;
  bool hung_up = false;
  // Set together with interrupt, term_signal or resized: the next wait
  // wakes once for it, as the real terminal's self-pipe does.
  bool signal_event = false;

 private:
  struct Arrival {
    std::int64_t at_ms;
    std::string bytes;
  };
  std::deque<Arrival> script_;
  std::string ready_;  // delivered, not yet read
  void deliver();
};

}  // namespace corvelle
