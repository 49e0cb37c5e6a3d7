/*
 * Gathers a descriptor's contents in pieces, retrying a read that a signal interrupted.
 */
#include "runs/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace classroom {

std::string read_all(int fd) {
  std::string out;
  char piece[4096];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    // End of file and failure both end here, as does a non-blocking descriptor with nothing ready.
    if (n <= 0) return out;
    out.append(piece, static_cast<std::size_t>(n));
  }
}

std::string read_proc_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out = read_all(fd);
  ::close(fd);
  return out;
}

}  // namespace classroom
