#pragma once
// The data path entry and the directory probe.
#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

// Reads the candidate in the data path field and probes its directory.
// False when the directory does not exist (the path route to the recovery
// box: no error is raised).
bool data_path_entry(Runtime& rt, DataLocation& loc);

}  // namespace corvelle
