/*
 * Runs a program to its end with standard output and standard error in one pipe, and words the
 * outcome for a failure message. The launch is prepared before the fork, so the child only moves
 * descriptors and execs.
 */
#include "command.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace corvelle::install_test {

CommandResult run_command(const corvelle::e2e::Launch& launch) {
  corvelle::e2e::PreparedExec prepared = corvelle::e2e::prepare_exec(launch);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    corvelle::e2e::exec_prepared(prepared);
  }
  // The parent's write end must go first: while it is open, read never sees the end of the pipe.
  close(out[1]);
  CommandResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int wstatus = 0;
  // Reaping comes after draining, or a child could block on a full pipe.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

std::string describe(const corvelle::e2e::Launch& launch, const CommandResult& result) {
  std::string text = launch.program;
  for (const auto& a : launch.args) text += " " + a;
  return text + "\nexit " + std::to_string(result.status) + "\n" + result.output;
}

}  // namespace corvelle::install_test
