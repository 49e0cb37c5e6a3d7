#pragma once
// What libvterm shows, in DOS terms: for the readers of a terminal emulator
// in the unit and end-to-end tests and in the bench.
#include <vterm.h>

namespace corvelle::e2e {

// libvterm keeps SGR 30-37 as indexes 0-7 in ANSI order (black red green yellow blue
// magenta cyan white) and 90-97 as 8-15; DOS numbers the same colours differently.
// -1 for the terminal's default colour, -2 for one outside the 16.
inline int dos_colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -2;
  static constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiToDos[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

// The DOS attribute byte of those colours; -1 when they have none: a colour
// outside the 16 or the default, or a background of 8-15 (said so rather than folded).
inline int dos_attribute(int fg, int bg, bool blink) {
  if (fg < 0 || bg < 0 || bg > 7) return -1;
  return fg | (bg << 4) | (blink ? 0x80 : 0);
}

}  // namespace corvelle::e2e
