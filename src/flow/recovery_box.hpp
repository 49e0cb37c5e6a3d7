#pragma once
// The recovery box: the run's one recovery path.
#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

// Reached once the probe found no such directory (the path route) or the
// trap took an error (the error route), always through the run's sequence.
// Drawn over whatever the screen shows, with the path mark (probe code 3)
// and the missing-files mark (last error 16); ENTER withdraws it and the run
// resumes at the data path entry, ESC clears the screen and ends the run.
void recovery_box(Runtime& rt, const DataLocation& loc);

}  // namespace corvelle
