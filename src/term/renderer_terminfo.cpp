#include "term/renderer_terminfo.hpp"

#include <cstring>

#include <curses.h>
#include <term.h>

namespace corvelle {

namespace {

// The longest name setupterm accepts.
constexpr std::size_t kLongestName = 512;

}  // namespace

bool erases_in_current_colours(const char* term) {
  if (term == nullptr || *term == '\0' || std::strlen(term) > kLongestName) return false;
  // The library's own search of its databases ($TERMINFO, ~/.terminfo,
  // $TERMINFO_DIRS, the system's), on no descriptor: only the description
  // is wanted, never the terminal's modes.
  int status = 0;
  if (setupterm(term, -1, &status) != OK) return false;
  // Absent and cancelled capabilities are below 1.
  const bool on = tigetflag("bce") > 0;
  del_curterm(cur_term);
  return on;
}

}  // namespace corvelle
