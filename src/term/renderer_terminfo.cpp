#include "term/renderer_terminfo.hpp"

#include <climits>
#include <cstring>
#include <string_view>

// The reader of a description is the library's own entry point under
// setupterm, declared for its tools: reading with it leaves out what
// setupterm adds for a program that draws with the library (a terminal
// record and a second copy of the description, the descriptor's modes and
// speed), which this program never uses. About a third of the library's
// share of the start.
#define NCURSES_INTERNALS 1
#include <curses.h>
#include <term.h>
#include <term_entry.h>

namespace corvelle {

namespace {

// The longest name setupterm accepts.
constexpr std::size_t kLongestName = 512;

// The place of a boolean capability in a description, by its short name.
int boolean_index(std::string_view name) {
  for (int i = 0; boolnames[i] != nullptr; ++i)
    if (name == boolnames[i]) return i;
  return -1;
}

}  // namespace

bool erases_in_current_colours(const char* term) {
  if (term == nullptr || *term == '\0' || std::strlen(term) > kLongestName) return false;
  TERMTYPE2 description{};
  char found_in[PATH_MAX];
  // The same search of the same databases as setupterm's ($TERMINFO,
  // ~/.terminfo, $TERMINFO_DIRS, the system's): 1 when found.
  if (_nc_read_entry2(term, found_in, &description) != 1) return false;
  const int bce = boolean_index("bce");
  // Absent and cancelled capabilities are below 1, as tigetflag gives them.
  bool on = bce >= 0 && bce < description.num_Booleans && description.Booleans[bce] > 0;
  _nc_free_termtype2(&description);
  return on;
}

}  // namespace corvelle
