#pragma once
#include "console/runtime.hpp"

namespace corvelle {

// Returns after ENTER; ESC clears the screen and ends the run; every other
// key string is dropped. Blocks without using CPU while no key is waiting.
void key_wait(Runtime& rt);

}  // namespace corvelle
