#pragma once
// The error report: "Run-time error #n at address XXXX:XXXX" at the cursor.
#include "console/errors.hpp"
#include "console/runtime.hpp"

namespace corvelle {

// Draws the report on the screen, whatever the output channel (which goes
// back to the screen); the run's end follows it.
void error_report(Runtime& rt, ErrorNumber n, Where where);

}  // namespace corvelle
