// The terminal's description read as setupterm reads it (the library's
// terminal macros are kept to this file).
#include <gtest/gtest.h>

#include <string>

#include "term/renderer_terminfo.hpp"

#include <curses.h>
#include <term.h>

namespace corvelle {
namespace {

// For every name, known, unknown or malformed, the answer is the library's,
// and reading it leaves no terminal set up behind.
TEST(RendererTerminfo, TheAnswerIsSetuptermsForEveryName) {
  auto by_setupterm = [](const char* term) {
    int status = 0;
    if (setupterm(term, -1, &status) != OK) return false;
    bool bce = tigetflag("bce") > 0;
    del_curterm(cur_term);
    cur_term = nullptr;
    return bce;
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
    const bool ours = erases_in_current_colours(term);
    EXPECT_EQ(cur_term, nullptr) << term;
    EXPECT_EQ(ours, by_setupterm(term)) << term;
  }
}

}  // namespace
}  // namespace corvelle
