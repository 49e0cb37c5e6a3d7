#pragma once
// Reading a process's files under /proc, which can go at any moment: a
// process that ends between the open and the read makes the read fail
// (ESRCH). What was read by then, or nothing, is the answer, never an error.
#include <string>

namespace classroom {

// The whole of /proc/PID/..., empty when it cannot be opened or read.
std::string read_proc_file(const std::string& path);
// Everything left in `fd`, up to the first failed read.
std::string read_all(int fd);

}  // namespace classroom
