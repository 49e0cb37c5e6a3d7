#pragma once
// How a run's program is started: inside a bubblewrap sandbox where the
// machine has one that works (the system read-only, the student's data
// directory the only place visible of the class and the only one writable,
// no network, its own process and IPC namespaces), otherwise directly.
#include <string>
#include <vector>

namespace classroom {

struct SandboxChoice {
  std::string bwrap;   // path of a working bwrap; empty: unsandboxed
  std::string reason;  // why there is none, for the start-up message
};

// Looks for bwrap on PATH and tries it once with a trivial command.
SandboxChoice find_sandbox();

// The program and arguments that start `program` in `data_dir`.
std::vector<std::string> run_command(const SandboxChoice& sandbox, const std::string& program,
                                     const std::string& data_dir);

}  // namespace classroom
