#include "platform/term/typed_ahead.hpp"

namespace corvelle {

std::string as_typed_before_raw(std::string bytes, const termios& modes_then) {
  // A CR the terminal ignored (IGNCR) never became LF.
  const bool cr_became_lf = (modes_then.c_iflag & ICRNL) && !(modes_then.c_iflag & IGNCR);
  const bool lf_became_cr = (modes_then.c_iflag & INLCR) != 0;
  for (char& b : bytes) {
    if (b == '\n' && cr_became_lf) b = '\r';
    else if (b == '\r' && lf_became_cr) b = '\n';
  }
  return bytes;
}

}  // namespace corvelle
