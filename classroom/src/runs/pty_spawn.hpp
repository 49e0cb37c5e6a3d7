#pragma once
// A run's program on its own 80 x 25 pseudo-terminal, in its data directory,
// with a clean environment and the run's resource limits.
#include <sys/types.h>

#include <string>
#include <vector>

namespace classroom {

struct RunLimits {
  long memory_mib = 512;  // address space; 0 leaves it unlimited
  long open_files = 64;
  long processes = 64;
  long file_size_mib = 64;
  long cpu_seconds = 3600;
};

struct Spawned {
  pid_t pid = -1;
  int master = -1;  // non-blocking, close-on-exec
};

// Throws std::system_error when no pseudo-terminal or process can be had.
// A program that cannot be started says so on its terminal and exits 127.
Spawned spawn_on_pty(const std::vector<std::string>& command, const std::string& dir,
                     const RunLimits& limits);

}  // namespace classroom
