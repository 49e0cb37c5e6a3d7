#pragma once
// A run's program on its own 80 x 25 pseudo-terminal, in its data directory,
// with a clean environment and the run's resource limits, sandboxed when a
// plan is given.
#include <sys/types.h>

#include <string>
#include <vector>

#include "runs/sandbox.hpp"

namespace classroom {

struct RunLimits {
  long memory_mib = 512;  // address space; 0 leaves it unlimited
  long open_files = 64;
  long processes = 64;  // in a sandbox, the run's own; without, all of its user's
  long file_size_mib = 64;
  long cpu_seconds = 3600;
};

struct Spawned {
  pid_t pid = -1;
  int master = -1;  // non-blocking, close-on-exec
};

// The program's process is the caller's child and nothing else: no process
// stays between them. To be called from a process with one thread only (the
// run keeper), since the child is made by a plain clone.
// Throws std::system_error when no pseudo-terminal or process can be had.
// A program that cannot be started says so on its terminal and exits 127.
Spawned spawn_on_pty(const std::string& program, const std::string& dir, const RunLimits& limits,
                     const SandboxPlan* sandbox);

// Whether a run can be sandboxed here: the whole of a sandboxed start in a
// throw-away directory, up to the program's start. Empty, or why not.
std::string try_sandbox(const SandboxPlan& plan);

}  // namespace classroom
