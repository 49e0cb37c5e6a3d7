#include "platform/posix_process.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_codes.hpp"
#include "platform/errno_map.hpp"
#include "host/host_calls.hpp"

namespace corvelle {

namespace {

constexpr const char* kSharedFdVariable = "CORVELLE_SHARED_FD";

// Every byte into an anonymous file; errno set when not.
bool write_all(int fd, const void* data, std::size_t n) {
  host::Transfer t = host::write_all(fd, data, n);
  if (t.error != 0)
    errno = t.error;
  else if (t.bytes < n)
    errno = ENOSPC;
  return t.error == 0 && t.bytes == n;
}

// A descriptor number as the variable gives it: digits only, above the
// standard three, within int.
std::optional<int> parse_fd(const char* text) {
  if (*text == '\0' || std::strlen(text) > 9) return std::nullopt;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    v = v * 10 + (*p - '0');
  }
  if (v <= STDERR_FILENO || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

bool is_script(int image) {
  char magic[2] = {};
  host::Transfer t = host::pread_full(image, magic, sizeof magic, 0);
  return t.bytes == 2 && magic[0] == '#' && magic[1] == '!';
}

void set_close_on_exec(int fd, bool on) { host::set_close_on_exec(fd, on); }

// Only the terminal's descriptors (0-2), the state's and a script's image
// reach the next module: every other one is marked close-on-exec, whoever
// opened it.
void close_others_on_exec(int state, int image) {
  int dir_fd = host::open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
  if (dir_fd < 0) return;
  DIR* dir = host::open_directory_stream(dir_fd);
  if (dir == nullptr) {
    host::close(dir_fd);
    return;
  }
  while (dirent* e = host::read_directory(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd > STDERR_FILENO && fd != state && fd != image && fd != host::directory_fd(dir))
      set_close_on_exec(fd, true);
  }
  host::close_directory(dir);
}

}  // namespace

bool PosixProcess::entered_by_handoff() { return host::environment(kSharedFdVariable) != nullptr; }

Opened PosixProcess::create_image(std::string_view module_name) {
  int image = host::memory_file(std::string(module_name).c_str(), false);
  if (image < 0) return {dos_code_for_errno(errno, HostCall::memory_file)};
  return {dos::ok, image};
}

DosCode PosixProcess::write_image(int image, const std::uint8_t* data, std::size_t n) {
  return write_all(image, data, n) ? dos::ok : dos_code_for_errno(errno, HostCall::memory_file);
}

void PosixProcess::discard_image(int image) {
  if (image >= 0) host::close(image);
}

DosCode PosixProcess::replace(int image, std::string_view module_name, std::string_view shared_state) {
#if defined(__linux__)
  // What takes memory comes first: once the state's file exists, nothing
  // may throw past it.
  std::string arg0(module_name);
  // The state's file must survive the exec: no close-on-exec here.
  int state = host::memory_file("corvelle-shared-state", true);
  if (state < 0) return dos_code_for_errno(errno, HostCall::memory_file);
  if (!write_all(state, shared_state.data(), shared_state.size()) || host::seek(state, 0, SEEK_SET) != 0) {
    DosCode code = dos_code_for_errno(errno, HostCall::memory_file);
    host::close(state);
    return code;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", state);
  if (host::set_environment(kSharedFdVariable, number) != 0) {
    host::close(state);
    return dos::not_enough_memory;
  }
  char* argv[] = {arg0.data(), nullptr};
  // A script's interpreter opens the program by its /dev/fd name after the
  // start, so a packed script keeps its image open across it.
  bool script = is_script(image);
  if (script) set_close_on_exec(image, false);
  // The dispositions are the terminal's to set for the next module.
  close_others_on_exec(state, script ? image : -1);
  host::run_in_place(image, argv);
  int e = errno;
  if (script) set_close_on_exec(image, true);
  host::remove_environment(kSharedFdVariable);
  host::close(state);
  // The caller tells only lack of memory from a module that would not start.
  DosCode code = dos_code_for_errno(e, HostCall::memory_file);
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

  std::optional<int> named = parse_fd(text.c_str());
  if (!named) {
    error = "CORVELLE_SHARED_FD does not name a descriptor";
    return std::nullopt;
  }
  int fd = *named;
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
  if (st.st_size > static_cast<off_t>(kMaxSharedStateSize)) return refuse("the shared state is too large");

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  host::Transfer got = host::pread_full(fd, bytes.data(), bytes.size(), 0);
  if (got.error != 0) return refuse("the shared state cannot be read");
  bytes.resize(got.bytes);
  host::close(fd);
  return bytes;
}

}  // namespace corvelle
