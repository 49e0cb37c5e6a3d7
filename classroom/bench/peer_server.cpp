/*
 * Starts a peer's server script as a child process and learns its port from the line it prints
 * into a pipe. On success the child is left running and the caller must end it; on failure it is
 * killed and reaped before the throw.
 */
#include "peer_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace classroom::bench {

PeerServer start_peer(const std::string& argv0, const std::string& script, const std::string& program,
                      const std::string& dir) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  PeerServer s;
  s.pid = ::fork();
  if (s.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a bench that dies takes its servers with it
    ::dup2(out[1], 1);
    std::vector<std::string> all{argv0, script, program, dir};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  pollfd p{out[0], POLLIN, 0};
  // Waiting for the newline keeps a port split between two reads whole, as in "listening 80" and
  // then "80". The 30 s hold for each wait, not for all together; a script that exits early closes
  // the pipe and ends the loop.
  while (text.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  auto at = text.find("listening ");
  if (at == std::string::npos) {
    ::kill(s.pid, SIGKILL);
    ::waitpid(s.pid, nullptr, 0);
    throw std::runtime_error(script + " did not start: " + text);
  }
  s.port = static_cast<unsigned short>(std::atoi(text.c_str() + at + 10));
  return s;
}

}  // namespace classroom::bench
