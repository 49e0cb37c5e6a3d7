#include "platform/term/posix_tty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace corvelle {

namespace {

// Everything a signal handler touches. Handlers are process-wide, so this is
// too; the handlers use only async-signal-safe calls.
struct termios g_saved{};
struct termios g_raw{};
volatile std::sig_atomic_t g_have_saved = 0;
volatile std::sig_atomic_t g_raw_on = 0;
int g_in_fd = 0;
int g_out_fd = 1;
int g_pipe[2] = {-1, -1};
std::atomic<int> g_resize{0};
std::atomic<int> g_interrupt{0};
std::atomic<int> g_term_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "flags must be safe in a signal handler");

constexpr char kResetAndShow[] = "\x1b[0m\x1b[?25h";
constexpr char kFloatingPoint[] = " Floating point error.\r\n";

void write_raw(int fd, const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void wake() {
  if (g_pipe[1] < 0) return;
  char b = 1;
  ssize_t r = ::write(g_pipe[1], &b, 1);  // a full pipe already wakes the wait
  (void)r;
}

// The terminal as it was, from a handler: attributes reset, cursor shown,
// the saved modes back.
void restore_from_handler(int action) {
  if (!g_raw_on || !g_have_saved) return;
  g_raw_on = 0;
  write_raw(g_out_fd, kResetAndShow, sizeof kResetAndShow - 1);
  while (tcsetattr(g_in_fd, action, &g_saved) < 0 && errno == EINTR) {
  }
}

void set_handler(int sig, void (*fn)(int), struct sigaction* old = nullptr) {
  struct sigaction sa{};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, old);
}

void on_interrupt(int) {
  int e = errno;
  g_interrupt = 1;
  wake();
  errno = e;
}

void on_winch(int) {
  int e = errno;
  g_resize = 1;
  wake();
  errno = e;
}

void on_termination(int sig) {
  int e = errno;
  g_term_signal = sig;
  wake();
  errno = e;
}

void on_continue(int) {
  int e = errno;
  if (g_raw_on) tcsetattr(g_in_fd, TCSANOW, &g_raw);
  g_resize = 1;
  wake();
  errno = e;
}

// Ctrl-Z from the shell side: give the terminal back, stop with the default
// action (which the kernel discards for an orphaned group), and on return
// take it again and repaint.
void on_stop(int) {
  int e = errno;
  bool was_raw = g_raw_on;
  restore_from_handler(TCSADRAIN);
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  set_handler(SIGTSTP, on_stop);
  if (was_raw) {
    g_raw_on = 1;
    tcsetattr(g_in_fd, TCSANOW, &g_raw);
  }
  g_resize = 1;
  wake();
  errno = e;
}

// A crash: leave a usable terminal, then die of the same signal.
void on_fatal(int sig) {
  restore_from_handler(TCSANOW);
  set_handler(sig, SIG_DFL);
  raise(sig);  // delivered on return; a fault repeats under the default action
}

// The floating-point fault: the message goes out while output is still raw,
// so its CR LF reaches the terminal as written, then the modes come back.
void on_floating_point(int) {
  bool was_raw = g_raw_on && g_have_saved;
  if (was_raw) write_raw(g_out_fd, kResetAndShow, sizeof kResetAndShow - 1);
  write_raw(g_out_fd, kFloatingPoint, sizeof kFloatingPoint - 1);
  if (was_raw) {
    g_raw_on = 0;
    while (tcsetattr(g_in_fd, TCSADRAIN, &g_saved) < 0 && errno == EINTR) {
    }
  }
  _exit(0);
}

struct Installed {
  int sig;
  void (*fn)(int);
};

const Installed kHandlers[] = {
    {SIGINT, on_interrupt},  {SIGWINCH, on_winch},  {SIGTERM, on_termination},
    {SIGHUP, on_termination}, {SIGTSTP, on_stop},   {SIGCONT, on_continue},
    {SIGSEGV, on_fatal},     {SIGBUS, on_fatal},    {SIGILL, on_fatal},
    {SIGABRT, on_fatal},     {SIGQUIT, on_fatal},   {SIGFPE, on_floating_point},
    // Signals whose default ends the process: the terminal is given back first.
    {SIGUSR1, on_fatal},     {SIGUSR2, on_fatal},   {SIGALRM, on_fatal},
    {SIGVTALRM, on_fatal},   {SIGPROF, on_fatal},   {SIGXCPU, on_fatal},
    {SIGSYS, on_fatal},
    // A write past the file size limit then fails with EFBIG (a full disk)
    // instead of killing the process.
    {SIGPIPE, SIG_IGN},      {SIGXFSZ, SIG_IGN},
};
constexpr std::size_t kHandlerCount = sizeof kHandlers / sizeof kHandlers[0];
struct sigaction g_previous[kHandlerCount];

struct termios make_raw(struct termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

struct termios make_cooked(struct termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR);
  t.c_iflag |= BRKINT | ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHONL | NOFLSH | TOSTOP);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VSUSP] = 26;
  t.c_cc[VSTART] = 17;
  t.c_cc[VSTOP] = 19;
  return t;
}

int set_modes(int fd, int action, const struct termios& t) {
  int r;
  do {
    r = tcsetattr(fd, action, &t);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The self-pipe that wakes a wait from a handler: never inherited by the
// next module, never blocking the handler.
void open_wake_pipe() {
  if (g_pipe[0] >= 0) return;
  if (pipe(g_pipe) < 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  for (int fd : g_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

}  // namespace

bool PosixTty::stdio_is_terminal() { return isatty(0) == 1 && isatty(1) == 1; }

int PosixTty::esc_deadline_ms() {
  const char* remote = std::getenv("SSH_CONNECTION");
  return remote && *remote ? 150 : 50;
}

void PosixTty::set_sane_cooked_modes() {
  struct termios t{};
  if (tcgetattr(0, &t) < 0) return;
  set_modes(0, TCSADRAIN, make_cooked(t));
}

PosixTty::PosixTty(std::string original_modes) : PosixTty(0, 1, std::move(original_modes)) {}

PosixTty::PosixTty(int in_fd, int out_fd, std::string original_modes) : in_fd_(in_fd), out_fd_(out_fd) {
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_resize = 0;
  g_interrupt = 0;
  g_term_signal = 0;

  struct termios now{};
  bool have_now = tcgetattr(in_fd, &now) == 0;
  g_have_saved = 0;
  if (original_modes.size() == sizeof(struct termios)) {
    std::memcpy(&g_saved, original_modes.data(), sizeof g_saved);
    g_have_saved = 1;
  } else if (have_now) {
    // Modes handed over in a form we cannot read would restore nonsense:
    // end in ordinary cooked modes instead.
    g_saved = original_modes.empty() ? now : make_cooked(now);
    g_have_saved = 1;
  }

  open_wake_pipe();
  for (std::size_t i = 0; i < kHandlerCount; ++i) set_handler(kHandlers[i].sig, kHandlers[i].fn, &g_previous[i]);

  if (have_now) {
    g_raw = make_raw(now);
    g_raw_on = 1;
    set_modes(in_fd, TCSANOW, g_raw);
  }
}

PosixTty::~PosixTty() {
  restore();
  for (std::size_t i = 0; i < kHandlerCount; ++i) sigaction(kHandlers[i].sig, &g_previous[i], nullptr);
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void PosixTty::restore() {
  if (!g_raw_on || !g_have_saved) return;
  g_raw_on = 0;
  set_modes(in_fd_, TCSADRAIN, g_saved);
}

std::string PosixTty::original_modes() {
  if (!g_have_saved) return {};
  return std::string(reinterpret_cast<const char*>(&g_saved), sizeof g_saved);
}

void PosixTty::write(std::string_view bytes) {
  std::size_t off = 0;
  while (!out_closed_ && off < bytes.size()) {
    ssize_t n = ::write(out_fd_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the descriptor non-blocking: wait until it takes more.
      struct pollfd p{out_fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) out_closed_ = true;
    } else {
      out_closed_ = true;  // EIO, EPIPE: the terminal is gone
    }
  }
}

std::size_t PosixTty::read(std::uint8_t* buf, std::size_t cap) {
  if (in_closed_ || cap == 0) return 0;
  struct pollfd p{in_fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) in_closed_ = true;
    return 0;
  }
  ssize_t n;
  do {
    n = ::read(in_fd_, buf, cap);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) in_closed_ = true;
  return 0;
}

Wake PosixTty::wait(int timeout_ms) {
  if (closed()) return Wake::Closed;
  struct pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
  int r = ::poll(fds, g_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (r < 0) return errno == EINTR ? Wake::Signal : Wake::Closed;
  if (r == 0) return Wake::Timeout;
  if (g_pipe[0] >= 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (::read(g_pipe[0], drain, sizeof drain) > 0) {
    }
    return Wake::Signal;
  }
  if (fds[0].revents & POLLIN) return Wake::Input;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    in_closed_ = true;
    return Wake::Closed;
  }
  return Wake::Timeout;
}

bool PosixTty::closed() { return in_closed_ || out_closed_; }

TermSize PosixTty::size() {
  struct winsize ws{};
  for (int fd : {out_fd_, in_fd_}) {
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return {ws.ws_row, ws.ws_col};
  }
  return {};
}

std::int64_t PosixTty::now_ms() {
  struct timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool PosixTty::take_resize() { return g_resize.exchange(0) != 0; }

bool PosixTty::interrupt_requested() { return g_interrupt.load() != 0; }

int PosixTty::termination_signal() { return g_term_signal.load(); }

}  // namespace corvelle
