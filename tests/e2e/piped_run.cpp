/*
 * Forks a program with no input and a pipe on each output, then drains both pipes through poll
 * until they reach end of file or the deadline passes. Only then is the exit status collected, on
 * what is left of the same deadline. When time runs out, the child's whole process group is
 * killed.
 */
#include "piped_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvelle::e2e {

namespace {

// Clamped at 0, because poll takes a negative timeout as a wait without end.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PipedResult run_piped(const Launch& launch, int timeout_ms) {
  const PreparedExec prepared = prepare_exec(launch);
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes on 1 and 2 do not
  // inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    throw std::system_error(e, std::generic_category(), "fork");
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    if (null < 0) _exit(126);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The new session also makes the child leader of a group numbered by its pid, which kill(-pid)
    // below relies on.
    setsid();  // no controlling terminal either
    exec_prepared(prepared);
  }
  // While the parent held a write end, read would never report end of file.
  close(out[1]);
  close(err[1]);

  PipedResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0 && remaining_ms(deadline) > 0) {
    if (poll(fds, 2, remaining_ms(deadline)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the other stream goes on alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);

  // A program can close its outputs and still run, so its end is polled for every 2 ms.
  int ws = 0;
  for (;;) {
    pid_t r = waitpid(pid, &ws, WNOHANG);
    if (r == pid) {
      result.status = ExitStatus::from_wait(ws);
      return result;
    }
    if (remaining_ms(deadline) == 0) break;
    usleep(2000);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // Blocks only until SIGKILL takes effect, and leaves no zombie.
  waitpid(pid, &ws, 0);
  result.status = ExitStatus{};
  result.status.timed_out = true;
  return result;
}

}  // namespace corvelle::e2e
