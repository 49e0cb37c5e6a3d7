#pragma once
#include "console/runtime.hpp"

namespace corvelle {

// " WAIT " blinking on the prompt row, over the endorsement page's prompt.
void show_wait_indicator(Runtime& rt);

}  // namespace corvelle
