#pragma once
// Keys typed before the program set raw mode were taken in by the terminal
// under the modes then in force (the shell's): there, an ENTER became LF.
#include <string>

namespace corvelle {

// How the modes of then changed line ends on their way in.
struct LineEndsThen {
  bool cr_became_lf = false;  // ICRNL without IGNCR
  bool lf_became_cr = false;  // INLCR
};

// The bytes waiting when raw mode was set, turned back into the keys they
// were typed as: where CR was read as LF an LF was ENTER, where LF was read
// as CR a CR was Ctrl-J.
std::string as_typed_before_raw(std::string bytes, LineEndsThen then);

}  // namespace corvelle
