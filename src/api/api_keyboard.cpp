/*
 * Forwards a module's key and line reads to the console functions that work on m.rt. The line
 * reads and the timed wait run inside translated. The two that take a number check it there first,
 * so a refused argument is raised before a key is read.
 */
#include "corvelle/keyboard.hpp"

#include "api/api_access.hpp"
#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/input.hpp"

namespace corvelle::api {

std::string poll_keyboard(Module& m) { return corvelle::poll_keyboard(m.rt); }
void wait_for_key(Module& m) { corvelle::wait_for_key(m.rt); }
std::string read_line(Module& m) {
  return translated([&] { return corvelle::read_line(m.rt); });
}

static_assert(kMaxLine == corvelle::kMaxLineLength);

std::string read_line(Module& m, std::size_t max_length, Where where) {
  return translated([&] {
    if (max_length < 1 || max_length > kMaxLine)
      corvelle::raise_error(m.rt.err, corvelle::err::illegal_argument, where);
    return corvelle::read_line(m.rt, max_length);
  });
}

std::string wait_for_key(Module& m, int milliseconds, Where where) {
  return translated([&] {
    // Zero passes and becomes a wait of 0 ms; -1 is refused.
    if (milliseconds < 0) corvelle::raise_error(m.rt.err, corvelle::err::illegal_argument, where);
    return corvelle::poll_keyboard_within(m.rt, milliseconds);
  });
}

}  // namespace corvelle::api
