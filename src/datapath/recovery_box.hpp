#pragma once
// The recovery box's drawing: the box with its marks, and its withdrawal.
#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

// Nine rows at column 6 over whatever the screen shows, with the path mark
// (probe code 3) and the missing-files mark (last error 16).
void draw_recovery_box(Runtime& rt, const DataLocation& loc);

// The box's area blanked again.
void blank_recovery_box(Runtime& rt);

}  // namespace corvelle
