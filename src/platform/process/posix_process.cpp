#include "platform/process/posix_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dosfs/dos_codes.hpp"
#include "platform/dosfs/errno_map.hpp"

extern char** environ;

namespace corvelle {

namespace {

constexpr const char* kSharedFdVariable = "CORVELLE_SHARED_FD";
// A shared state is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxSharedRead = 1 << 20;

int anonymous_file(const char* name, bool close_on_exec) {
#if defined(__linux__)
  return ::memfd_create(name, close_on_exec ? MFD_CLOEXEC : 0u);
#else
  // No anonymous files here; nothing else runs the program in place either.
  (void)name;
  (void)close_on_exec;
  errno = ENOSYS;
  return -1;
#endif
}

bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A descriptor number as the variable gives it: digits only, above the
// standard three, within int.
bool parse_fd(const char* text, int& fd) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  if (v <= STDERR_FILENO || v > INT_MAX) return false;
  fd = static_cast<int>(v);
  return true;
}

bool is_script(int image) {
  char magic[2] = {};
  ssize_t n;
  do n = ::pread(image, magic, sizeof magic, 0);
  while (n < 0 && errno == EINTR);
  return n == 2 && magic[0] == '#' && magic[1] == '!';
}

void set_close_on_exec(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

}  // namespace

int PosixProcess::create_image(std::string_view module_name, int& image) {
  image = anonymous_file(std::string(module_name).c_str(), true);
  if (image < 0) return dos_code_for_errno(errno, HostCall::memory_file);
  return dos::ok;
}

int PosixProcess::write_image(int image, const std::uint8_t* data, std::size_t n) {
  return write_all(image, data, n) ? dos::ok : dos_code_for_errno(errno, HostCall::memory_file);
}

void PosixProcess::discard_image(int image) {
  if (image >= 0) ::close(image);
}

int PosixProcess::replace(int image, std::string_view module_name, std::string_view shared_state) {
#if defined(__linux__)
  // The state's file must survive the exec: no close-on-exec here.
  int state = anonymous_file("corvelle-shared-state", false);
  if (state < 0) return dos_code_for_errno(errno, HostCall::memory_file);
  if (!write_all(state, reinterpret_cast<const std::uint8_t*>(shared_state.data()),
                 shared_state.size()) ||
      ::lseek(state, 0, SEEK_SET) != 0) {
    int code = dos_code_for_errno(errno, HostCall::memory_file);
    ::close(state);
    return code;
  }
  std::string number = std::to_string(state);
  if (::setenv(kSharedFdVariable, number.c_str(), 1) != 0) {
    ::close(state);
    return dos::not_enough_memory;
  }
  std::string arg0(module_name);
  char* argv[] = {arg0.data(), nullptr};
  // A script's interpreter opens the program by its /dev/fd name after the
  // start, so a packed script keeps its image open across it.
  bool script = is_script(image);
  if (script) set_close_on_exec(image, false);
  // An ignored signal stays ignored across the start; the next module gets
  // the defaults for those the terminal layer ignores.
  struct sigaction dfl {}, old_pipe {}, old_fsize {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old_pipe);
  ::sigaction(SIGXFSZ, &dfl, &old_fsize);
  ::fexecve(image, argv, environ);
  int e = errno;
  if (script) set_close_on_exec(image, true);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGXFSZ, &old_fsize, nullptr);
  ::unsetenv(kSharedFdVariable);
  ::close(state);
  // The caller tells only lack of memory from a module that would not start.
  int code = dos_code_for_errno(e, HostCall::memory_file);
  return code == dos::not_enough_memory ? code : dos::general_failure;
#else
  (void)image;
  (void)module_name;
  (void)shared_state;
  return dos::general_failure;
#endif
}

std::optional<std::string> PosixProcess::take_shared_state(std::string& error) {
  error.clear();
  const char* value = std::getenv(kSharedFdVariable);
  if (value == nullptr) return std::nullopt;
  std::string text = value;
  ::unsetenv(kSharedFdVariable);

  int fd = -1;
  if (!parse_fd(text.c_str(), fd)) {
    error = "CORVELLE_SHARED_FD does not name a descriptor";
    return std::nullopt;
  }
  if (::fcntl(fd, F_GETFD) < 0) {
    error = "CORVELLE_SHARED_FD names no open descriptor";
    return std::nullopt;
  }
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    ::close(fd);
    error = why;
    return std::nullopt;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the shared state is not a file");
  if (st.st_size > kMaxSharedRead) return refuse("the shared state is too large");

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return refuse("the shared state cannot be read");
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  ::close(fd);
  return bytes;
}

}  // namespace corvelle
