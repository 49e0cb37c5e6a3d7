/*
 * Starts a program on a new pseudo-terminal and returns its pid with the master end. Arguments and
 * environment are built before the clone; the child then takes the terminal, drops inherited
 * descriptors, enters the sandbox if there is a plan, sets its limits and becomes the program.
 * Failing to get a terminal or a process throws, while a child that cannot go on writes the reason
 * to the terminal. try_sandbox repeats the clone and the sandbox entry alone and reports through a
 * pipe.
 */
#include "runs/pty_spawn.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "runs/vt_screen.hpp"

namespace classroom {

namespace {

void limit(int resource, rlim_t value) {
  // Soft and hard limits are set together, so an unprivileged program cannot raise its own again.
  rlimit r{value, value};
  ::setrlimit(resource, &r);
}

void say(int fd, const char* a, const char* b) {
  ssize_t ignored = ::write(fd, a, std::strlen(a));
  ignored = ::write(fd, b, std::strlen(b));
  ignored = ::write(fd, "\r\n", 2);
  (void)ignored;
}

// A child as fork makes one, in the namespaces `flags` name: the first
// process of a new process namespace is the program itself.
pid_t clone_child(int flags) {
  // With a null stack the child goes on from here on its own copy of the caller's, as after fork.
  // SIGCHLD lets the parent wait for it in the usual way.
  return static_cast<pid_t>(
      ::syscall(SYS_clone, static_cast<unsigned long>(flags) | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across execve, so each is put back to its default. The calls for
  // SIGKILL and SIGSTOP fail harmlessly.
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
}

void close_from(int first) {
  // Where the kernel has no close_range, descriptors are closed one by one up to 65535.
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) != 0)
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

}  // namespace

Spawned spawn_on_pty(const std::string& program, const std::string& dir, const RunLimits& limits,
                     const SandboxPlan* sandbox) {
  std::string exe = program;
  char* argv[] = {exe.data(), nullptr};
  std::string home = "HOME=" + dir;
  std::string env_strings[] = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin", home};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Read before the clone: inside a new user namespace with no mapping yet, these calls would
  // return the overflow ids instead.
  unsigned uid = ::getuid();
  unsigned gid = ::getgid();
  pid_t holder = ::getpid();

  winsize ws{};
  ws.ws_row = kRunRows;
  ws.ws_col = kRunCols;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  pid_t pid = clone_child(sandbox ? sandbox_clone_flags() : 0);
  if (pid < 0) {
    int e = errno;
    ::close(master);
    ::close(slave);
    throw std::system_error(e, std::generic_category(), "clone");
  }
  if (pid == 0) {
    // No run outlives the process that holds its terminal.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Catches a holder that died before prctl took effect. In a new process namespace getppid
    // returns 0, so the comparison would end every sandboxed run.
    if (sandbox == nullptr && ::getppid() != holder) ::_exit(127);
    reset_signals();
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // Nothing of the holder's is handed on: only the terminal on 0, 1 and 2.
    close_from(3);
    if (sandbox) {
      if (const char* failed = enter_sandbox(*sandbox, dir, uid, gid)) {
        say(1, "The run cannot be sandboxed: ", failed);
        ::_exit(127);
      }
    }
    // MiB to bytes: 512 << 20 is 536870912. The limits come after the sandbox is set up, so they
    // do not constrain that work.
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
    ::execve(argv[0], argv, envp.data());
    // Reached only when execve fails, since success replaces this code.
    say(1, "The run's program cannot start: ", std::strerror(errno));
    ::_exit(127);
  }
  ::close(slave);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return {pid, master};
}

std::string try_sandbox(const SandboxPlan& plan) {
  char scratch[] = "/tmp/corvelle-sandbox-probe-XXXXXX";
  if (::mkdtemp(scratch) == nullptr)
    return std::string("cannot make a directory to try it in: ") + std::strerror(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::rmdir(scratch);
    return "cannot make a pipe to try it";
  }
  unsigned uid = ::getuid();
  unsigned gid = ::getgid();
  std::string dir = scratch;
  pid_t pid = clone_child(sandbox_clone_flags());
  if (pid == 0) {
    ::close(report[0]);
    const char* failed = enter_sandbox(plan, dir, uid, gid);
    if (failed) {
      std::string text = std::string(failed) + " (" + std::strerror(errno) + ")";
      ssize_t ignored = ::write(report[1], text.data(), text.size());
      (void)ignored;
    }
    ::_exit(failed ? 1 : 0);
  }
  // Saved at once, because the close below may overwrite errno.
  int clone_error = errno;
  ::close(report[1]);
  std::string why;
  if (pid < 0) {
    why = std::string("cannot make a run's namespaces: ") + std::strerror(clone_error);
  } else {
    char buf[512];
    // The read ends when the child exits, as the parent has already closed its own copy of the
    // write end; otherwise this loop would wait forever.
    ssize_t n;
    while ((n = ::read(report[0], buf, sizeof buf)) > 0) why.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Covers a child that died without writing a reason, for instance by a signal.
    if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) why = "the trial run failed";
  }
  ::close(report[0]);
  ::rmdir(scratch);
  return why;
}

}  // namespace classroom
