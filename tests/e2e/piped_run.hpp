#pragma once
// A program run with standard input from /dev/null and its output caught in pipes: the
// start without a terminal.
#include <string>

#include "child_process.hpp"
#include "exit_status.hpp"

namespace corvelle::e2e {

struct PipedResult {
  ExitStatus status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Kills the program if it has not ended within `timeout_ms` (status.timed_out is then set).
PipedResult run_piped(const Launch& launch, int timeout_ms);

}  // namespace corvelle::e2e
