#pragma once
// Running the build's tools (cmake, dpkg-deb, pkg-config, mkchn) from a test,
// with what they print kept for the failure message.
#include <string>

#include "child_process.hpp"

namespace corvelle::install_test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

CommandResult run_command(const corvelle::e2e::Launch& launch);

// The whole command line and what it printed, for failure messages.
std::string describe(const corvelle::e2e::Launch& launch, const CommandResult& result);

}  // namespace corvelle::install_test
