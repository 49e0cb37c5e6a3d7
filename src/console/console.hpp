#pragma once
// The console: the screen's cells and cursor, the renderer that shows them on
// the terminal, and the keyboard. Drawing and reading keys need nothing else.
#include <cstdint>

#include "term/cell.hpp"
#include "term/keyboard.hpp"
#include "term/renderer.hpp"
#include "term/tty.hpp"

namespace corvelle {

struct ConsoleState {
  Frame screen;              // cells, cursor position, cursor shown
  std::uint8_t attr = 0x07;  // the current attribute
  std::uint8_t border = 0;
};

struct Console {
  Console(TtyIo& terminal, int esc_deadline_ms) : tty(terminal), keyboard(terminal, esc_deadline_ms) {}

  TtyIo& tty;
  Renderer renderer;
  Keyboard keyboard;
  ConsoleState con;
};

}  // namespace corvelle
