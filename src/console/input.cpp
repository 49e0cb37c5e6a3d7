#include "console/input.hpp"

#include <algorithm>
#include <cstdint>

#include "console/errors.hpp"
#include "console/screen.hpp"
#include "console/screen_draw.hpp"

namespace corvelle {

namespace {

// A key taken out of the buffer ends the run once the operating system has
// reported an interrupt, whatever the key.
Key take_key(Console& c) {
  Key k = c.keyboard.pop();
  if (c.tty.interrupt_requested()) end_run();
  return k;
}

}  // namespace

std::string poll_keyboard(Console& c) {
  c.keyboard.take_pending();
  if (!c.keyboard.has_key()) return {};
  Key k = take_key(c);
  if (k.ch == 0) return std::string{'\0', static_cast<char>(k.scan)};
  return std::string(1, static_cast<char>(k.ch));
}

namespace {

// Until a key waits (true) or the terminal's clock reaches until_ms (false).
bool wait_for_key_until(Console& c, std::int64_t until_ms) {
  // Keys already in the buffer (typed ahead, a paste) are taken one after
  // another without a flush or a read between them: the screen catches up
  // before the next real wait, and a paste of any length costs little per key.
  // Otherwise the screen is shown and the wait itself looks: keys typed
  // meanwhile end it at once, and a key it brings is the one taken, with no
  // further look before it is handled.
  if (c.keyboard.has_key()) return true;
  for (;;) {
    flush_screen(c);
    if (int sig = c.tty.termination_signal()) end_run(128 + sig);
    if (c.tty.closed()) end_run(kHangupStatus);
    Wake w = c.keyboard.wait_after_look_until(until_ms);
    if (w == Wake::Closed) end_run(kHangupStatus);
    if (c.keyboard.has_key()) return true;
    if (w == Wake::Timeout && c.tty.now_ms() >= until_ms) return false;
  }
}

}  // namespace

void wait_for_key(Console& c) { wait_for_key_until(c, Keyboard::kNoDeadline); }

std::string poll_keyboard_within(Console& c, int ms) {
  if (ms > 0 && !wait_for_key_until(c, c.tty.now_ms() + ms)) return {};
  return poll_keyboard(c);
}

std::string read_line(Console& c, std::size_t max_length) {
  max_length = std::min(max_length, kMaxLineLength);
  bool was_shown = c.con.screen.cursor_shown;
  c.con.screen.cursor_shown = true;
  std::string line;
  for (;;) {
    wait_for_key(c);
    Key k = take_key(c);
    if (k.ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        move_back(c.con.screen);
        draw_char(c, 32);
        move_back(c.con.screen);
      }
      continue;
    }
    if (k.ch == 13) {
      c.con.screen.cursor_shown = was_shown;
      return line;
    }
    if (line.size() >= max_length || k.ch < 32) continue;
    line.push_back(static_cast<char>(k.ch));
    draw_char(c, k.ch);
  }
}

}  // namespace corvelle
