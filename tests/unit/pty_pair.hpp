#pragma once
// A pseudo-terminal for the tests of the POSIX terminal, and children that
// run on it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvelle {

// A pseudo-terminal in ordinary cooked modes; the tests use its slave side
// as the program's terminal and read what it writes on the master side.
struct Pty {
  int master = -1;
  int slave = -1;
  termios cooked{};

  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) throw std::runtime_error("openpty");
    tcgetattr(slave, &cooked);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    tcsetattr(slave, TCSANOW, &cooked);
    tcgetattr(slave, &cooked);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  termios modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  // What the program wrote, as far as it has arrived.
  std::string output(int wait_ms = 1000) {
    std::string out;
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? wait_ms : 50) > 0) {
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
};

inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline void expect_raw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// A child process with the pty slave as its standard input and output, in a
// process group of its own (so that job control stops only it).
template <typename F>
pid_t start_child(Pty& pty, F body) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    body();
    _exit(0);
  }
  return pid;
}

// Ends a child that a failed check left running.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
};

// Waits until the child reports a byte on the pipe: it has done its setup.
inline void await_ready(int fd) {
  char b;
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_EQ(read(fd, &b, 1), 1);
}

}  // namespace corvelle
