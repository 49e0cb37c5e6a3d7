#pragma once
// A run's sandbox, made by the run's own process before it starts the
// program, so that no process of the sandbox's stays beside it: new user,
// mount, process, network, IPC and host-name namespaces, a root that holds
// only the program, its libraries, the terminal and locale data and the
// run's own data directory (the one place it can write), no network, and the
// program as the first process of its process namespace, so that everything
// it starts ends with it.
#include <string>
#include <vector>

namespace classroom {

// What a sandbox shows of the machine, all read-only at the same paths.
struct SandboxPlan {
  std::vector<std::string> binds;                             // real files and directories
  std::vector<std::pair<std::string, std::string>> symlinks;  // path, its target as read
};

// The plan for `program`: the program, its loader and the libraries the
// loader lists for it, the terminfo and locale directories. Throws
// std::runtime_error when the program cannot be read.
SandboxPlan sandbox_plan(const std::string& program);

// Namespace flags of a sandboxed run's clone: its user and process
// namespaces, which only the clone can give (the program is the first
// process of its own). The run's process makes the others itself, so their
// cost (a network namespace's above all) is paid by each run in parallel,
// not by the keeper that starts every run one after another.
int sandbox_clone_flags();

// In the run's process, right after its clone with sandbox_clone_flags():
// its other namespaces made, and the root of the plan with `data_dir`
// writable, entered. Returns what failed, or nullptr.
const char* enter_sandbox(const SandboxPlan& plan, const std::string& data_dir, unsigned uid, unsigned gid);

}  // namespace classroom
