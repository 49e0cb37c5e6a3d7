#pragma once
#include "console/runtime.hpp"

namespace corvelle {

// " WAIT " blinking on row 23, over the endorsement page's prompt.
void show_wait_indicator(Runtime& rt);

}  // namespace corvelle
