#include "platform/process/posix_process.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/dosfs/dos_codes.hpp"
#include "platform/dosfs/errno_map.hpp"
#include "platform/host/host_calls.hpp"

namespace corvelle {

namespace {

constexpr const char* kSharedFdVariable = "CORVELLE_SHARED_FD";
// A shared state is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxSharedRead = 1 << 20;

// Every byte into an anonymous file; errno set when not.
bool write_all(int fd, const void* data, std::size_t n) {
  host::Transfer t = host::write_all(fd, data, n);
  if (t.error != 0) errno = t.error;
  else if (t.bytes < n) errno = ENOSPC;
  return t.error == 0 && t.bytes == n;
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
  host::Transfer t = host::pread_full(image, magic, sizeof magic, 0);
  return t.bytes == 2 && magic[0] == '#' && magic[1] == '!';
}

void set_close_on_exec(int fd, bool on) { host::set_close_on_exec(fd, on); }

}  // namespace

int PosixProcess::create_image(std::string_view module_name, int& image) {
  image = host::memory_file(std::string(module_name).c_str(), false);
  if (image < 0) return dos_code_for_errno(errno, HostCall::memory_file);
  return dos::ok;
}

int PosixProcess::write_image(int image, const std::uint8_t* data, std::size_t n) {
  return write_all(image, data, n) ? dos::ok : dos_code_for_errno(errno, HostCall::memory_file);
}

void PosixProcess::discard_image(int image) {
  if (image >= 0) host::close(image);
}

int PosixProcess::replace(int image, std::string_view module_name, std::string_view shared_state) {
#if defined(__linux__)
  // The state's file must survive the exec: no close-on-exec here.
  int state = host::memory_file("corvelle-shared-state", true);
  if (state < 0) return dos_code_for_errno(errno, HostCall::memory_file);
  if (!write_all(state, shared_state.data(), shared_state.size()) || host::seek(state, 0, SEEK_SET) != 0) {
    int code = dos_code_for_errno(errno, HostCall::memory_file);
    host::close(state);
    return code;
  }
  std::string number = std::to_string(state);
  if (host::set_environment(kSharedFdVariable, number.c_str()) != 0) {
    host::close(state);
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
  host::set_signal_action(SIGPIPE, &dfl, &old_pipe);
  host::set_signal_action(SIGXFSZ, &dfl, &old_fsize);
  host::run_in_place(image, argv);
  int e = errno;
  if (script) set_close_on_exec(image, true);
  host::set_signal_action(SIGPIPE, &old_pipe, nullptr);
  host::set_signal_action(SIGXFSZ, &old_fsize, nullptr);
  host::remove_environment(kSharedFdVariable);
  host::close(state);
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
  const char* value = host::environment(kSharedFdVariable);
  if (value == nullptr) return std::nullopt;
  std::string text = value;
  host::remove_environment(kSharedFdVariable);

  int fd = -1;
  if (!parse_fd(text.c_str(), fd)) {
    error = "CORVELLE_SHARED_FD does not name a descriptor";
    return std::nullopt;
  }
  if (host::get_descriptor_flags(fd) < 0) {
    error = "CORVELLE_SHARED_FD names no open descriptor";
    return std::nullopt;
  }
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    host::close(fd);
    error = why;
    return std::nullopt;
  };
  struct stat st {};
  if (host::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the shared state is not a file");
  if (st.st_size > kMaxSharedRead) return refuse("the shared state is too large");

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  host::Transfer got = host::pread_full(fd, bytes.data(), bytes.size(), 0);
  if (got.error != 0) return refuse("the shared state cannot be read");
  bytes.resize(got.bytes);
  host::close(fd);
  return bytes;
}

}  // namespace corvelle
