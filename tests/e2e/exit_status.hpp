#pragma once
// How a child process ended, as the tests look at it.
#include <ostream>
#include <sys/wait.h>

namespace corvelle::e2e {

struct ExitStatus {
  bool exited = false;  // ended by exit(); `code` holds the status
  int code = -1;
  int signal = 0;          // killed by this signal (0: not killed)
  bool timed_out = false;  // still running when the wait gave up

  static ExitStatus from_wait(int wstatus) {
    ExitStatus s;
    if (WIFEXITED(wstatus)) {
      s.exited = true;
      s.code = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
      s.signal = WTERMSIG(wstatus);
    }
    return s;
  }

  bool exited_with(int status) const { return exited && code == status; }
};

inline std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
  if (s.timed_out) return os << "still running";
  if (s.exited) return os << "exit " << s.code;
  if (s.signal) return os << "killed by signal " << s.signal;
  return os << "unknown";
}

}  // namespace corvelle::e2e
