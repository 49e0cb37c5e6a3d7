#pragma once
// Every call the program and its tools make into the operating system goes
// through here. The calls themselves sit in one table (Table) that tests may
// replace entry by entry; the functions below it are the only users of the
// table and hold, once each, what every caller needs: EINTR retried,
// descriptors close-on-exec, writes carried on until every byte is out.
//
// The functions keep the system's own convention: -1 (or nullptr) with errno
// set on failure, unless they say otherwise. Nothing here allocates, so the
// signal handlers may call what they need.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace corvelle::host {

// The kinds of call in the table, one per entry, in its order.
enum class Call : std::uint8_t {
  open,
  read,
  pread,
  write,
  close,
  lseek,
  ftruncate,
  fsync,
  rename,
  unlink,
  fstat,
  fstatat,
  stat,
  lstat,
  fdopendir,
  readdir,
  closedir,
  fcntl,
  ofd_lock,
  ofd_test,
  flock,
  poll,
  isatty,
  tcgetattr,
  tcsetattr,
  ioctl_winsize,
  pipe,
  memfd_create,
  fexecve,
  sigaction,
  sigprocmask,
  raise,
  exit,
  getenv,
  setenv,
  unsetenv,
  clock_gettime,
  getpid,
  count_
};
constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::count_);
const char* call_name(Call call);

// The host's calls, as plain functions. Variadic ones get fixed signatures.
struct Table {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, std::size_t n);
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t at);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  int (*close)(int fd);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dir_fd, const char* path, struct stat* st, int flags);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  DIR* (*fdopendir)(int fd);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*fcntl)(int fd, int cmd, int arg);
  int (*ofd_lock)(int fd, struct flock* lock);  // F_OFD_SETLK, never waiting
  int (*ofd_test)(int fd, struct flock* lock);  // F_OFD_GETLK
  int (*flock)(int fd, int operation);
  int (*poll)(pollfd* fds, nfds_t n, int timeout_ms);
  int (*isatty)(int fd);
  int (*tcgetattr)(int fd, termios* modes);
  int (*tcsetattr)(int fd, int action, const termios* modes);
  int (*ioctl_winsize)(int fd, winsize* size);  // TIOCGWINSZ
  int (*pipe)(int fds[2]);                      // both ends close-on-exec and non-blocking
  int (*memfd_create)(const char* name, unsigned flags);
  int (*fexecve)(int fd, char* const argv[], char* const envp[]);
  int (*sigaction)(int sig, const struct sigaction* action, struct sigaction* old);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
  int (*raise)(int sig);
  void (*exit)(int status);  // _exit: no destructors, no flush
  const char* (*getenv)(const char* name);
  int (*setenv)(const char* name, const char* value, int overwrite);
  int (*unsetenv)(const char* name);
  int (*clock_gettime)(clockid_t clock, timespec* ts);
  pid_t (*getpid)();
};

// The real calls.
const Table& real_table();
// The table in use: tests swap entries in and out (see host_faults.hpp).
Table& table();

// ---- Descriptors and files -------------------------------------------------

// open(2) with O_CLOEXEC always added and EINTR retried.
int open(const char* path, int flags, mode_t mode = 0);
// Linux releases the descriptor even when close reports EINTR, so that is
// success and never retried. 0 or -1 with errno.
int close(int fd);
// One read (may be short), EINTR retried.
ssize_t read(int fd, void* buf, std::size_t n);

// Up to n bytes, reading again after short reads, until n or end of file.
struct Transfer {
  std::size_t bytes = 0;  // moved before the end or the error
  int error = 0;          // errno of the call that failed; 0 when none did
};
Transfer read_full(int fd, void* buf, std::size_t n);
// The same at an offset, leaving the file position alone.
Transfer pread_full(int fd, void* buf, std::size_t n, off_t at);

// One write (may be short), EINTR retried.
ssize_t write(int fd, const void* buf, std::size_t n);
// Every byte, writing again after short writes. A write that takes nothing
// stops the loop with error 0. With wait_when_full, a descriptor someone
// made non-blocking is waited on (poll for room) rather than given up.
Transfer write_all(int fd, const void* buf, std::size_t n, bool wait_when_full = false);

off_t seek(int fd, off_t offset, int whence);
int truncate(int fd, off_t length);
int sync(int fd);
int rename(const char* from, const char* to);
int unlink(const char* path);

int fstat(int fd, struct stat* st);
int fstatat(int dir_fd, const char* path, struct stat* st, int flags);
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);

// A directory for reading its entries: the descriptor (close-on-exec)
// belongs to the stream, and closedir releases both.
DIR* open_directory_stream(int dir_fd);
// The next entry, nullptr at the end (errno says whether it was an error).
dirent* read_directory(DIR* dir);
int close_directory(DIR* dir);
int directory_fd(DIR* dir);

int get_descriptor_flags(int fd);  // F_GETFD
// Whether the descriptor closes when fexecve starts another program.
int set_close_on_exec(int fd, bool on);
int get_status_flags(int fd);  // F_GETFL
// A lock on the open file description (where the host has them), else a
// whole-file flock; shared or exclusive, never waiting. 0 or an errno.
int lock_open_file(int fd, bool exclusive);
// Whether that lock could be taken now, for a descriptor that is closed
// straight after: 0, or EAGAIN where another open file description holds a
// lock in its way, or an errno. Where the host has no such locks, the
// whole-file flock is taken instead, and goes with the close.
int test_open_file_lock(int fd, bool exclusive);

// ---- Waiting ---------------------------------------------------------------

// poll(2). A signal ends the wait with -1 and EINTR unless retry_on_signal.
int poll(pollfd* fds, nfds_t n, int timeout_ms, bool retry_on_signal = false);
// Milliseconds of the monotonic clock.
std::int64_t monotonic_ms();

// ---- The terminal ----------------------------------------------------------

bool is_terminal(int fd);
int get_modes(int fd, termios* modes);
// tcsetattr(3), EINTR retried.
int set_modes(int fd, int action, const termios& modes);
int window_size(int fd, winsize* size);
// Both ends close-on-exec and non-blocking.
int open_pipe(int fds[2]);

// ---- Processes and signals -------------------------------------------------

// An anonymous file in memory; close-on-exec unless it must reach the
// program that fexecve starts. Hosts without one fail with ENOSYS.
int memory_file(const char* name, bool inheritable);
// Starts the program in fd in this process's place with this process's
// environment; returns only on failure.
int run_in_place(int fd, char* const argv[]);
int set_signal_action(int sig, const struct sigaction* action, struct sigaction* old);
int signal_mask(int how, const sigset_t* set, sigset_t* old);
int raise_signal(int sig);
[[noreturn]] void exit_now(int status);
pid_t process_id();

const char* environment(const char* name);
int set_environment(const char* name, const char* value);
int remove_environment(const char* name);

}  // namespace corvelle::host
