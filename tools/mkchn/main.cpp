// mkchn EXECUTABLE OUTPUT: packs a program into a module file that the
// hand-off accepts. Exit status 0 done, 1 failed (one line on standard
// error), 2 wrong use.
#include <cerrno>
#include <cstring>
#include <string>

#include "handoff/module_header.hpp"
#include "platform/host/host_calls.hpp"

namespace host = corvelle::host;

namespace {

void complain(const std::string& line) {
  std::string text = line + "\n";
  host::write_all(STDERR_FILENO, text.data(), text.size());
}

// The whole file, or the reason it cannot be had.
std::string read_file(const char* path, std::string& out) {
  int fd = host::open(path, O_RDONLY);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (host::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    host::close(fd);
    return "not a regular file";
  }
  char buf[65536];
  for (;;) {
    host::Transfer t = host::read_full(fd, buf, sizeof buf);
    if (t.error != 0) {
      std::string why = std::strerror(t.error);
      host::close(fd);
      return why;
    }
    out.append(buf, t.bytes);
    if (t.bytes < sizeof buf || out.size() > corvelle::kMaxModulePayload) break;
  }
  host::close(fd);
  return {};
}

// Written under a temporary name first, so a failure never leaves half a
// module under the real one. The temporary file is always a new one (O_EXCL:
// a link someone put there is never followed), and only a file is replaced:
// renaming over a device or a pipe of that name (/dev/null, say) would put a
// file in its place.
std::string write_file(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (host::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return "not a regular file";
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 64; ++attempt) {
    temp = path + "." + std::to_string(host::process_id()) + "-" + std::to_string(attempt) + ".mkchn-tmp";
    fd = host::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  if (fd < 0) return std::strerror(EEXIST);
  host::Transfer t = host::write_all(fd, bytes.data(), bytes.size());
  bool ok = t.error == 0 && t.bytes == bytes.size();
  std::string why = ok ? "" : std::strerror(t.error != 0 ? t.error : ENOSPC);
  if (ok && host::sync(fd) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (host::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && host::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) host::unlink(temp.c_str());
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    complain("usage: mkchn EXECUTABLE OUTPUT");
    return 2;
  }
  std::string payload;
  std::string why = read_file(argv[1], payload);
  if (!why.empty()) {
    complain(std::string("mkchn: cannot read ") + argv[1] + ": " + why);
    return 1;
  }
  if (payload.size() > corvelle::kMaxModulePayload) {
    complain(std::string("mkchn: ") + argv[1] + " is larger than the " +
             std::to_string(corvelle::kMaxModulePayload >> 20) + " MiB a module may carry");
    return 1;
  }
  why = write_file(argv[2], corvelle::make_module_file(payload));
  if (!why.empty()) {
    complain(std::string("mkchn: cannot write ") + argv[2] + ": " + why);
    return 1;
  }
  return 0;
}
