#pragma once
// The server's way to its class's run keeper.
#include <string>

namespace classroom {

// A connected socket to the keeper of the class in `class_dir`, starting one
// (this program again, as `keep-runs`) when none answers. Throws
// std::runtime_error saying why there is none.
int connect_keeper(const std::string& class_dir);

}  // namespace classroom
