/*
 * Resets console, errors and channels but not the file slots, then clears the screen with the
 * reset attribute.
 */
#include "console/runtime.hpp"

#include "console/screen.hpp"

namespace corvelle {

void start_fresh(Runtime& rt) {
  rt.con = ConsoleState{};
  rt.err = ErrorState{};
  rt.files.channels = Channels{};
  clear_screen(rt);
}

}  // namespace corvelle
