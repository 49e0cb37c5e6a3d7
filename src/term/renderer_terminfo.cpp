#include "term/renderer_terminfo.hpp"

#include <cstring>
#include <string_view>

#include <curses.h>
#include <term.h>

namespace corvelle {

namespace {

// The longest name setupterm accepts.
constexpr std::size_t kLongestName = 512;

// rep as the renderer writes it: the glyph, then CSI (count - 1) b.
constexpr std::string_view kRepeatForm = "%p1%c\x1b[%p2%{1}%-%db";

}  // namespace

TermTraits terminal_traits(const char* term) {
  TermTraits traits;
  if (term == nullptr || *term == '\0' || std::strlen(term) > kLongestName) return traits;
  // The library's own search of its databases ($TERMINFO, ~/.terminfo,
  // $TERMINFO_DIRS, the system's), on no descriptor: only the description
  // is wanted, never the terminal's modes.
  int status = 0;
  if (setupterm(term, -1, &status) != OK) return traits;
  // Absent and cancelled capabilities are below 1.
  traits.erase_in_colour = tigetflag("bce") > 0;
  // A string is absent as a null pointer and cancelled as -1. The renderer
  // writes the glyph and then CSI n b (ECMA-48's REP), so only an entry
  // whose rep is exactly that form counts.
  const char* rep = tigetstr("rep");
  traits.repeat =
      rep != nullptr && rep != reinterpret_cast<const char*>(-1) && std::string_view(rep) == kRepeatForm;
  del_curterm(cur_term);
  return traits;
}

}  // namespace corvelle
