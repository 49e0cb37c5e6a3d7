#pragma once
#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

// The recovery box: drawn with its marks, ENTER withdraws it and the run
// resumes at the data path entry; ESC clears the screen and ends the run.
void recovery_box(Runtime& rt, const DataLocation& loc);

}  // namespace corvelle
