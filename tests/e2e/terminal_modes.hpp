#pragma once
// Comparing terminal modes, to check that a program gave back the modes it found.
#include <string>
#include <termios.h>

namespace corvelle::e2e {

// Empty when the two agree on every flag and control character; otherwise a readable list
// of what differs ("lflag ICANON: before on, after off; ...").
std::string modes_difference(const termios& before, const termios& after);

// The flags raw mode takes away, each looked at on its own: ICANON, ECHO, ISIG, IEXTEN,
// IXON, ICRNL, OPOST. True when all are set.
bool cooked(const termios& t);

}  // namespace corvelle::e2e
