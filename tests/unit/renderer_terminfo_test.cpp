// The terminal's description read as setupterm reads it (the library's
// terminal macros are kept to this file).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "term/renderer_terminfo.hpp"

#include <curses.h>
#include <term.h>

namespace corvelle {
namespace {

// For every name, known, unknown or malformed, the answer is the library's,
// and reading it leaves no terminal set up behind.
TEST(RendererTerminfo, TheAnswerIsSetuptermsForEveryName) {
  // bce, and rep in the one form the renderer writes (the glyph, then CSI n b).
  auto by_setupterm = [](const char* term) {
    int status = 0;
    if (setupterm(term, -1, &status) != OK) return std::make_pair(false, false);
    bool bce = tigetflag("bce") > 0;
    char* rep = tigetstr("rep");
    bool repeat =
        rep != nullptr && rep != reinterpret_cast<char*>(-1) && std::string(rep) == "%p1%c\x1b[%p2%{1}%-%db";
    del_curterm(cur_term);
    cur_term = nullptr;
    return std::make_pair(bce, repeat);
  };
  const std::string too_long(600, 'x');
  for (const char* term : {"xterm",
                           "xterm-256color",
                           "xterm-16color",
                           "xterm-mono",
                           "linux",
                           "rxvt",
                           "rxvt-unicode",
                           "screen",
                           "screen-256color",
                           "tmux",
                           "tmux-256color",
                           "vt100",
                           "vt220",
                           "ansi",
                           "dumb",
                           "putty",
                           "konsole",
                           "gnome",
                           "st-256color",
                           "cygwin",
                           "no-such-terminal",
                           "../xterm",
                           "x/../xterm",
                           "/lib/terminfo/x/xterm",
                           ".",
                           "..",
                           too_long.c_str()}) {
    const TermTraits ours = terminal_traits(term);
    EXPECT_EQ(cur_term, nullptr) << term;
    EXPECT_EQ(std::make_pair(ours.erase_in_colour, ours.repeat), by_setupterm(term)) << term;
  }
}

}  // namespace
}  // namespace corvelle
