/*
 * Polls first and blocks only when the poll comes back empty; the key that ends a wait is taken by
 * the next poll.
 */
#include "flow/key_wait.hpp"

#include <string>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace corvelle {

void key_wait(Runtime& rt) {
  for (;;) {
    std::string key = poll_keyboard(rt);
    if (key.empty()) {
      wait_for_key(rt);
      continue;
    }
    if (key == "\r") return;
    if (key == "\x1b") {
      clear_screen(rt);
      end_run();
    }
  }
}

}  // namespace corvelle
