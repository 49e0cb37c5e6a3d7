/*
 * Tests each byte once, so an LF turned into CR is not turned back.
 */
#include "term/typed_ahead.hpp"

namespace corvelle {

std::string as_typed_before_raw(std::string bytes, LineEndsThen then) {
  for (char& b : bytes) {
    if (b == '\n' && then.cr_became_lf)
      b = '\r';
    else if (b == '\r' && then.lf_became_cr)
      b = '\n';
  }
  return bytes;
}

}  // namespace corvelle
