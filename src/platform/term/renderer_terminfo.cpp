#include "platform/term/renderer_terminfo.hpp"

#include <curses.h>
#include <term.h>

namespace corvelle {

bool erases_in_current_colours(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  int status = 0;
  // Descriptor -1: only the description is read, nothing of the terminal.
  if (setupterm(term, -1, &status) != OK) return false;
  bool bce = tigetflag("bce") > 0;
  del_curterm(cur_term);
  cur_term = nullptr;
  return bce;
}

}  // namespace corvelle
