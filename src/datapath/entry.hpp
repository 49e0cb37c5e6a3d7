#pragma once
// The data path entry and the directory probe.
#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

// Reads the candidate at row 8, column 21 and probes its directory. False
// when the directory does not exist (the recovery box follows directly).
bool data_path_entry(Runtime& rt, DataLocation& loc);

}  // namespace corvelle
