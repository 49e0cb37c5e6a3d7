// The one file that calls the operating system. See host_calls.hpp.
#include "host/host_calls.hpp"

#include <sys/file.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// POSIX leaves this declaration to the program; run_in_place passes the list on to the program it
// starts.
extern char** environ;

namespace corvelle::host {

namespace {

// The one EINTR retry: a call that a signal interrupted is made again.
template <class F>
auto retrying(F call) {
  // The result takes the call's own type, so int and ssize_t both fit. The test below needs a
  // failure to be a negative number, so calls that return pointers cannot go through here.
  decltype(call()) r;
  do r = call();
  while (r < 0 && errno == EINTR);
  return r;
}

// open is variadic and the table needs a fixed signature. The mode is passed each time; the system
// ignores it unless the flags ask for a file to be created.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int real_ofd_lock(int fd, struct flock* lock) {
#ifdef F_OFD_SETLK
  return ::fcntl(fd, F_OFD_SETLK, lock);
#else
  (void)fd;
  (void)lock;
  errno = EINVAL;  // what an old kernel answers: the caller falls back to flock
  return -1;
#endif
}

int real_ofd_test(int fd, struct flock* lock) {
#ifdef F_OFD_GETLK
  // The system writes its answer into *lock: l_type becomes F_UNLCK when nothing is in the way,
  // otherwise the structure describes the lock that is. test_open_file_lock reads it from there.
  return ::fcntl(fd, F_OFD_GETLK, lock);
#else
  (void)fd;
  (void)lock;
  errno = EINVAL;
  return -1;
#endif
}

int real_ioctl_winsize(int fd, winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }

int real_pipe(int fds[2]) {
#if defined(__linux__)
  // pipe2 sets both flags as it makes the pipe, so no program started from another thread in
  // between can inherit the ends.
  return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK);
#else
  // Without pipe2 the flags follow one by one. The status flags are read first so that adding
  // O_NONBLOCK keeps those already set.
  if (::pipe(fds) < 0) return -1;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
  }
  return 0;
#endif
}

int real_memfd_create(const char* name, unsigned flags) {
#if defined(__linux__)
  return ::memfd_create(name, flags);
#else
  (void)name;
  (void)flags;
  errno = ENOSYS;  // no anonymous files; nothing else runs a program in place either
  return -1;
#endif
}

// A successful fexecve does not return, so reaching the line after it means failure, with errno
// set.
int real_fexecve(int fd, char* const argv[], char* const envp[]) {
#if defined(__linux__)
  ::fexecve(fd, argv, envp);
  // Where a start by descriptor is refused although the file is there (an
  // emulator such as the memory checker follows the descriptor's link name,
  // which for an anonymous file names nothing), the same file by its /proc
  // name, as the C library itself does without execveat.
  if (errno == ENOENT || errno == ENOSYS) {
    // The second attempt overwrites errno; the caller is to see the first refusal, so it is kept
    // here and put back below.
    int e = errno;
    // The prefix has 14 characters, an int at most 11 with its sign, and the final zero one more:
    // 26 of 32.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ::execve(path, argv, envp);
    errno = e;
  }
  return -1;
#else
  (void)fd;
  (void)argv;
  (void)envp;
  errno = ENOSYS;
  return -1;
#endif
}

void real_exit(int status) { ::_exit(status); }
// std::getenv returns char*, and a function pointer with another return type does not convert to
// the table's entry.
const char* real_getenv(const char* name) { return std::getenv(name); }
int real_isatty(int fd) { return ::isatty(fd); }

// The entries must stand in the order of Table's fields, as designated initializers demand. One
// left out would be a null pointer that crashes at its first use.
constexpr Table kReal = {
    .open = real_open,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .close = ::close,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .rename = ::rename,
    .unlink = ::unlink,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .fcntl = real_fcntl,
    .ofd_lock = real_ofd_lock,
    .ofd_test = real_ofd_test,
    .flock = ::flock,
    .poll = ::poll,
    .isatty = real_isatty,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .ioctl_winsize = real_ioctl_winsize,
    .pipe = real_pipe,
    .memfd_create = real_memfd_create,
    .fexecve = real_fexecve,
    .sigaction = ::sigaction,
    .sigprocmask = ::sigprocmask,
    .raise = ::raise,
    .exit = real_exit,
    .getenv = real_getenv,
    .setenv = ::setenv,
    .unsetenv = ::unsetenv,
    .clock_gettime = ::clock_gettime,
    .getpid = ::getpid,
};

// The copy that may change; kReal keeps the real calls. Its starting value is a constant, so it is
// ready before constructors of global objects in other files run.
Table g_table = kReal;

// Indexed by Call, so the order must be that of the enum. The assertions below compare counts and
// would not notice two names swapped.
constexpr const char* kNames[] = {
    "open",      "read",          "pread",       "write",     "close",         "lseek",    "ftruncate",
    "fsync",     "rename",        "unlink",      "fstat",     "fstatat",       "stat",     "lstat",
    "fdopendir", "readdir",       "closedir",    "fcntl",     "ofd_lock",      "ofd_test", "flock",
    "poll",      "isatty",        "tcgetattr",   "tcsetattr", "ioctl_winsize", "pipe",     "memfd_create",
    "fexecve",   "sigaction",     "sigprocmask", "raise",     "exit",          "getenv",   "setenv",
    "unsetenv",  "clock_gettime", "getpid",
};
static_assert(sizeof kNames / sizeof kNames[0] == kCallKinds, "one name per kind of call");
// Table holds nothing but function pointers, so its size divided by one pointer's size is its
// number of entries.
static_assert(sizeof(Table) == kCallKinds * sizeof(void (*)()), "one entry per kind of call");

}  // namespace

// A value outside the enum's calls, such as Call::count_, gives "?" instead of reading past the
// array.
const char* call_name(Call call) {
  auto i = static_cast<std::size_t>(call);
  return i < kCallKinds ? kNames[i] : "?";
}

const Table& real_table() { return kReal; }
Table& table() { return g_table; }

int open(const char* path, int flags, mode_t mode) {
  return retrying([&] { return g_table.open(path, flags | O_CLOEXEC, mode); });
}

int close(int fd) {
  // After EINTR the number may already belong to a file another thread has just opened, and a
  // second close would take that one away.
  if (g_table.close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

ssize_t read(int fd, void* buf, std::size_t n) {
  return retrying([&] { return g_table.read(fd, buf, n); });
}

namespace {

// The one read-all loop: `step(done)` reads on after the first `done` bytes,
// until n are in, the end, or an error.
template <typename Step>
Transfer read_all(std::size_t n, Step step) {
  // With n 0 the loop does not run and step is not called.
  Transfer t;
  while (t.bytes < n) {
    ssize_t k = step(t.bytes);
    if (k < 0) {
      // Bytes already in stay counted: if 4 of 10 arrive and the next read fails, the result is
      // bytes 4 with that errno.
      t.error = errno;
      break;
    }
    // The end leaves error 0, so a caller tells a short file from a failure by bytes < n with no
    // error.
    if (k == 0) break;
    t.bytes += static_cast<std::size_t>(k);
  }
  return t;
}

}  // namespace

Transfer read_full(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  // Pointer and count move together: with n 10 and 4 bytes in, the next read asks for 6 at p + 4.
  return read_all(n, [&](std::size_t done) { return read(fd, p + done, n - done); });
}

Transfer pread_full(int fd, void* buf, std::size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  return read_all(n, [&](std::size_t done) {
    // pread does not move the file position, so the offset has to advance by hand: from at 100
    // with 4 bytes in, the next one starts at 104.
    return retrying([&] { return g_table.pread(fd, p + done, n - done, at + static_cast<off_t>(done)); });
  });
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  return retrying([&] { return g_table.write(fd, buf, n); });
}

// The one write-all loop.
Transfer write_all(int fd, const void* buf, std::size_t n, bool wait_when_full) {
  Transfer t;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (t.bytes < n) {
    ssize_t k = write(fd, p + t.bytes, n - t.bytes);
    if (k > 0) {
      t.bytes += static_cast<std::size_t>(k);
    } else if (k == 0) {
      // Trying again after a write of 0 bytes could loop forever. As error stays 0, callers must
      // compare bytes with n as well.
      break;
    } else if (wait_when_full && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The wait has no time limit and outlasts signals. revents is not looked at: poll also wakes
      // on a hangup or an error, and the next write then reports it.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, -1, true) < 0) {
        t.error = errno;
        break;
      }
    } else {
      t.error = errno;
      break;
    }
  }
  return t;
}

off_t seek(int fd, off_t offset, int whence) { return g_table.lseek(fd, offset, whence); }
int truncate(int fd, off_t length) {
  return retrying([&] { return g_table.ftruncate(fd, length); });
}
int sync(int fd) {
  return retrying([&] { return g_table.fsync(fd); });
}
int rename(const char* from, const char* to) {
  return retrying([&] { return g_table.rename(from, to); });
}
int unlink(const char* path) {
  return retrying([&] { return g_table.unlink(path); });
}

int fstat(int fd, struct stat* st) {
  return retrying([&] { return g_table.fstat(fd, st); });
}
int fstatat(int dir_fd, const char* path, struct stat* st, int flags) {
  return retrying([&] { return g_table.fstatat(dir_fd, path, st, flags); });
}
int stat(const char* path, struct stat* st) {
  return retrying([&] { return g_table.stat(path, st); });
}
int lstat(const char* path, struct stat* st) {
  return retrying([&] { return g_table.lstat(path, st); });
}

DIR* open_directory_stream(int dir_fd) { return g_table.fdopendir(dir_fd); }

dirent* read_directory(DIR* dir) {
  // readdir returns nullptr both at the end and on an error, and leaves errno alone at the end.
  // Clearing it first lets the caller tell the two apart.
  errno = 0;
  return g_table.readdir(dir);
}

int close_directory(DIR* dir) { return g_table.closedir(dir); }
// This goes straight to the C library: there is no Call for it, so swapped table entries do not
// affect it.
int directory_fd(DIR* dir) { return ::dirfd(dir); }

int get_descriptor_flags(int fd) {
  return retrying([&] { return g_table.fcntl(fd, F_GETFD, 0); });
}
int set_close_on_exec(int fd, bool on) {
  // The flags are read before they are written so that only FD_CLOEXEC changes.
  int flags = get_descriptor_flags(fd);
  if (flags < 0) return -1;
  int wanted = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
  return retrying([&] { return g_table.fcntl(fd, F_SETFD, wanted); });
}
int get_status_flags(int fd) {
  return retrying([&] { return g_table.fcntl(fd, F_GETFL, 0); });
}

int lock_open_file(int fd, bool exclusive) {
  // Zeroed on purpose: l_start and l_len of 0 cover the whole file however far it grows, and the
  // open file description commands insist on l_pid 0.
  struct flock fl {};
  // A write lock needs a descriptor open for writing, a read lock one open for reading.
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (retrying([&] { return g_table.ofd_lock(fd, &fl); }) == 0) return 0;
  // Only EINVAL leads to the fallback. A refusal such as EAGAIN must be returned as it is, because
  // on Linux flock may succeed on a local file that another holder has locked this way.
  if (errno != EINVAL) return errno;
  // No open file description locks here: the whole-file lock is as good.
  if (retrying([&] { return g_table.flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) return 0;
  return errno;
}

int test_open_file_lock(int fd, bool exclusive) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  // Success here means that the question was answered, not that the lock is free. A lock in the
  // way becomes EAGAIN, the code a refused attempt gives.
  if (retrying([&] { return g_table.ofd_test(fd, &fl); }) == 0) return fl.l_type == F_UNLCK ? 0 : EAGAIN;
  if (errno != EINVAL) return errno;
  if (retrying([&] { return g_table.flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) return 0;
  return errno;
}

int poll(pollfd* fds, nfds_t n, int timeout_ms, bool retry_on_signal) {
  // Each retry starts with the full timeout again: 1000 ms interrupted after 900 may wait another
  // 1000. With -1 this makes no difference.
  if (retry_on_signal) return retrying([&] { return g_table.poll(fds, n, timeout_ms); });
  return g_table.poll(fds, n, timeout_ms);
}

std::int64_t monotonic_ms() {
  timespec ts{};
  g_table.clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so a 32-bit tv_sec cannot overflow. Part milliseconds are dropped:
  // 2 s and 345678901 ns give 2345.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Compared with 1 because a fault injected by FaultShim returns -1, which a plain truth test would
// take for a terminal.
bool is_terminal(int fd) { return g_table.isatty(fd) == 1; }
int get_modes(int fd, termios* modes) {
  return retrying([&] { return g_table.tcgetattr(fd, modes); });
}
int set_modes(int fd, int action, const termios& modes) {
  return retrying([&] { return g_table.tcsetattr(fd, action, &modes); });
}
int window_size(int fd, winsize* size) {
  return retrying([&] { return g_table.ioctl_winsize(fd, size); });
}

int open_pipe(int fds[2]) { return g_table.pipe(fds); }

int memory_file(const char* name, bool inheritable) {
#if defined(__linux__)
  unsigned flags = inheritable ? 0u : MFD_CLOEXEC;
#else
  unsigned flags = 0;
#endif
  return retrying([&] { return g_table.memfd_create(name, flags); });
}

// argv must end with a null pointer. environ is read at the call, so earlier changes through
// set_environment reach the new program.
int run_in_place(int fd, char* const argv[]) { return g_table.fexecve(fd, argv, environ); }
int set_signal_action(int sig, const struct sigaction* action, struct sigaction* old) {
  return g_table.sigaction(sig, action, old);
}
int signal_mask(int how, const sigset_t* set, sigset_t* old) { return g_table.sigprocmask(how, set, old); }
int raise_signal(int sig) { return g_table.raise(sig); }

void exit_now(int status) {
  // The function is declared noreturn, so coming back from it would be undefined behaviour. A
  // test's entry may return, hence the direct call that follows.
  g_table.exit(status);
  ::_exit(status);  // a replaced entry that returned
}

pid_t process_id() { return g_table.getpid(); }

// The pointer leads into the environment itself; a later change to the same variable may make it
// invalid, so copy what must last.
const char* environment(const char* name) { return g_table.getenv(name); }
// The 1 makes setenv replace a value that is already there.
int set_environment(const char* name, const char* value) { return g_table.setenv(name, value, 1); }
int remove_environment(const char* name) { return g_table.unsetenv(name); }

}  // namespace corvelle::host
