// mkchn EXECUTABLE OUTPUT: packs a program into a module file that the
// hand-off accepts. Exit status 0 done, 1 failed (one line on standard
// error), 2 wrong use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "handoff/module_header.hpp"

namespace {

// The whole file, or the reason it cannot be had.
std::string read_file(const char* path, std::string& out) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file";
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      return why;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > corvelle::kMaxModulePayload) break;
  }
  ::close(fd);
  return {};
}

// Written under a temporary name first, so a failure never leaves half a
// module under the real one.
std::string write_file(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".mkchn-tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  std::string why = ok ? "" : std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkchn EXECUTABLE OUTPUT\n");
    return 2;
  }
  std::string payload;
  std::string why = read_file(argv[1], payload);
  if (!why.empty()) {
    std::fprintf(stderr, "mkchn: cannot read %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  if (payload.size() > corvelle::kMaxModulePayload) {
    std::fprintf(stderr, "mkchn: %s is larger than the %u MiB a module may carry\n", argv[1],
                 static_cast<unsigned>(corvelle::kMaxModulePayload >> 20));
    return 1;
  }
  why = write_file(argv[2], corvelle::make_module_file(payload));
  if (!why.empty()) {
    std::fprintf(stderr, "mkchn: cannot write %s: %s\n", argv[2], why.c_str());
    return 1;
  }
  return 0;
}
