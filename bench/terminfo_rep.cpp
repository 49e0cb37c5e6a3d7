// Whether a terminal's entry declares rep, read by the terminfo library (its
// macros kept to this file).
#include "fewest_bytes.hpp"
// After every header of our own: term.h's macros take common names.
#include <curses.h>
#include <term.h>

namespace bench {

bool terminal_has_rep(const std::string& term) {
  int err = 0;
  if (setupterm(term.c_str(), 1, &err) != OK) return false;
  char* cap = tigetstr("rep");
  bool has = cap != nullptr && cap != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return has;
}

}  // namespace bench
