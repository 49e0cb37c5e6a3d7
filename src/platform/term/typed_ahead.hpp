#pragma once
// Keys typed before the program set raw mode were taken in by the terminal
// under the modes then in force (the shell's): there, an ENTER became LF.
#include <string>
#include <termios.h>

namespace corvelle {

// The bytes waiting when raw mode was set, turned back into the keys they
// were typed as under `modes_then`: with CR read as LF (ICRNL) an LF was
// ENTER, with LF read as CR (INLCR) a CR was Ctrl-J.
std::string as_typed_before_raw(std::string bytes, const termios& modes_then);

}  // namespace corvelle
