#include "keeper/keeper_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "keeper/keeper_link.hpp"

extern char** environ;

namespace classroom {

namespace {

constexpr int kStartTries = 3;  // another server may be starting a keeper at the same moment
constexpr auto kKeeperStart = std::chrono::seconds(10);
constexpr auto kKeeperPoll = std::chrono::milliseconds(5);

// The socket, or -1 with errno saying why.
int try_connect(int dir_fd) {
  int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", keeper_socket_path(dir_fd).c_str());
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
  int e = errno;
  ::close(s);
  errno = e;
  return -1;
}

// A new keeper, this program again; the socket once it answers, or -1.
int start_keeper(const std::string& class_dir, int dir_fd) {
  const char* argv[] = {"corvelle-classroom", "keep-runs", class_dir.c_str(), nullptr};
  pid_t pid = -1;
  int e = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ);
  if (e != 0) throw std::runtime_error(std::string("cannot start the run keeper: ") + std::strerror(e));
  auto end = std::chrono::steady_clock::now() + kKeeperStart;
  while (std::chrono::steady_clock::now() < end) {
    int s = try_connect(dir_fd);
    if (s >= 0) {
      // The keeper is this server's child until one of them ends: it is
      // never left a zombie.
      struct sigaction sa {};
      sa.sa_handler = SIG_DFL;
      sa.sa_flags = SA_NOCLDWAIT;
      ::sigaction(SIGCHLD, &sa, nullptr);
      return s;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return try_connect(dir_fd);  // another keeper won
    std::this_thread::sleep_for(kKeeperPoll);
  }
  return -1;
}

}  // namespace

int connect_keeper(const std::string& class_dir) {
  int dir_fd = ::open(class_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) throw std::runtime_error("cannot open the class directory " + class_dir);
  int s = -1;
  int why = 0;
  for (int attempt = 0; attempt < kStartTries && s < 0; ++attempt) {
    s = try_connect(dir_fd);
    if (s >= 0) break;
    why = errno;
    // A socket nobody listens on is a keeper's that has ended.
    if (why == ECONNREFUSED) ::unlinkat(dir_fd, kKeeperSocketName, 0);
    if (why == ECONNREFUSED || why == ENOENT) s = start_keeper(class_dir, dir_fd);
  }
  ::close(dir_fd);
  if (s < 0)
    throw std::runtime_error(std::string("cannot reach the class's run keeper: ") + std::strerror(why));
  return s;
}

}  // namespace classroom
