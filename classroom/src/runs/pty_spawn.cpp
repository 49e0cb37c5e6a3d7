#include "runs/pty_spawn.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "runs/vt_screen.hpp"

namespace classroom {

namespace {

void limit(int resource, rlim_t value) {
  rlimit r{value, value};
  ::setrlimit(resource, &r);
}

void say(int fd, const char* a, const char* b) {
  ssize_t ignored = ::write(fd, a, std::strlen(a));
  ignored = ::write(fd, b, std::strlen(b));
  ignored = ::write(fd, "\r\n", 2);
  (void)ignored;
}

}  // namespace

Spawned spawn_on_pty(const std::vector<std::string>& command, const std::string& dir,
                     const RunLimits& limits) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + dir;
  std::string env_strings[] = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", home};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_row = kRunRows;
  ws.ws_col = kRunCols;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Nothing of the server's (other students' connections, the roster) is
    // handed on: only the terminal on 0, 1 and 2.
    if (::close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    if (limits.memory_mib > 0) limit(RLIMIT_AS, static_cast<rlim_t>(limits.memory_mib) << 20);
    limit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.open_files));
    limit(RLIMIT_NPROC, static_cast<rlim_t>(limits.processes));
    limit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.file_size_mib) << 20);
    limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpu_seconds));
    limit(RLIMIT_CORE, 0);
    if (::chdir(dir.c_str()) != 0) {
      say(1, "The run cannot enter its data directory: ", std::strerror(errno));
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    say(1, "The run's program cannot start: ", std::strerror(errno));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return {pid, master};
}

}  // namespace classroom
