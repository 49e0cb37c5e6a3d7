#pragma once
#include <array>
#include <string_view>

#include "console/runtime.hpp"
#include "datapath/data_location.hpp"

namespace corvelle {

constexpr int kRequiredFiles = 51;

// The simulation's data files, in the order they are proved.
const std::array<std::string_view, kRequiredFiles>& required_file_table();

// Makes the candidate the data path and opens and closes every required file
// in it; the first that cannot be opened raises its error.
void required_files_check(Runtime& rt, DataLocation& loc);

}  // namespace corvelle
