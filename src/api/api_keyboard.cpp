#include "corvelle/keyboard.hpp"

#include "api/api_access.hpp"
#include "console/input.hpp"

namespace corvelle::api {

std::string poll_keyboard(Module& m) { return corvelle::poll_keyboard(m.rt); }
void wait_for_key(Module& m) { corvelle::wait_for_key(m.rt); }
std::string read_line(Module& m) {
  return translated([&] { return corvelle::read_line(m.rt); });
}

}  // namespace corvelle::api
