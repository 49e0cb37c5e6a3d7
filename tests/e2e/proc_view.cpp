/*
 * Reads process facts from /proc afresh on each call and keeps nothing between calls. The queries
 * share one parser of the stat line, whose all-zero result stands for a process that could not be
 * read. Resizing goes through the process's own descriptor 0.
 */
#include "proc_view.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvelle::e2e {

namespace {

struct Stat {
  char state = 0;
  pid_t ppid = 0;
  pid_t tpgid = 0;
};

// Fields after the command name, which is in parentheses and may hold blanks.
Stat read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The last parenthesis is sought because the name may hold one too: in "7 (a) b) S 1" the fields
  // start after "b)".
  size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  Stat s;
  long pgrp = 0, session = 0, tty = 0, tpgid = 0;
  rest >> s.state >> s.ppid >> pgrp >> session >> tty >> tpgid;
  // A line cut short gives the zero Stat, never a half-filled one.
  if (!rest) return {};
  s.tpgid = static_cast<pid_t>(tpgid);
  return s;
}

}  // namespace

pid_t only_child_of(pid_t parent) {
  pid_t found = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    Stat s = read_stat(pid);
    // State 0 covers a process that went away between the listing and the read; a zombie has ended
    // but is not yet reaped.
    if (s.ppid != parent || s.state == 'Z' || s.state == 0) continue;
    // A second match makes the answer ambiguous, so it is 0 as for none.
    if (found != 0) return 0;
    found = pid;
  }
  return found;
}

char process_state(pid_t pid) { return read_stat(pid).state; }

pid_t terminal_foreground_group(pid_t pid) { return read_stat(pid).tpgid; }

bool resize_terminal_of(pid_t pid, int rows, int cols) {
  // O_NOCTTY keeps the caller from gaining this terminal as its controlling one.
  int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  bool ok = ::ioctl(fd, TIOCSWINSZ, &ws) == 0;
  ::close(fd);
  return ok;
}

}  // namespace corvelle::e2e
