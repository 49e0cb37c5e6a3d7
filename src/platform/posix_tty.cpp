#include "platform/posix_tty.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_calls.hpp"
#include "term/typed_ahead.hpp"

namespace corvelle {

namespace {

// Everything a signal handler reads or writes, in one place. Handlers are
// process-wide, so this is too. The two sets of modes are written only
// before raw_on is set and read by handlers only after; every flag is a
// lock-free atomic.
struct SignalState {
  termios saved{};                      // the modes to give back at the end
  termios raw{};                        // the modes the run works in
  std::atomic<bool> have_saved{false};  // `saved` holds modes worth restoring
  std::atomic<bool> raw_on{false};      // raw mode is set and not yet given back
  std::atomic<int> in_fd{0};
  std::atomic<int> out_fd{1};
  // A non-blocking description of the output of our own, or -1: a write the
  // terminal does not take waits for room and a termination request
  // together, and a handler never blocks on a terminal that stopped reading.
  std::atomic<int> out_nb{-1};
  std::atomic<int> wake_read{-1};  // the self-pipe a handler wakes a wait with
  std::atomic<int> wake_write{-1};
  std::atomic<bool> resize{false};     // repaint everything (resize, continue)
  std::atomic<bool> interrupt{false};  // SIGINT came
  std::atomic<int> term_signal{0};     // SIGTERM or SIGHUP came: end the run
};
SignalState g_tty;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "flags must be safe in a signal handler");

constexpr char kResetAndShow[] = "\x1b[0m\x1b[?25h";
constexpr char kFloatingPoint[] = " Floating point error.\r\n";

// From a handler: through the output's own description when there is one,
// dropping what a full terminal would not take at once.
void write_raw(int fd, std::string_view s) {
  int nb = g_tty.out_nb;
  host::write_all(nb >= 0 && fd == g_tty.out_fd ? nb : fd, s.data(), s.size());
}

void wake() {
  int fd = g_tty.wake_write;
  if (fd < 0) return;
  char b = 1;
  (void)host::write(fd, &b, 1);  // a full pipe already wakes the wait
}

// The one way the terminal is given back, from the run or from a handler:
// with `reset`, the attributes reset and the cursor shown; then
// `last_words`, while output is still raw so its line end arrives as
// written; then the saved modes. Only the first caller after raw mode was
// taken finds anything to do. Async-signal-safe.
bool give_back(int action, bool reset, std::string_view last_words = {}) {
  if (!g_tty.have_saved || !g_tty.raw_on.exchange(false)) return false;
  if (reset) write_raw(g_tty.out_fd, kResetAndShow);
  if (!last_words.empty()) write_raw(g_tty.out_fd, last_words);
  host::set_modes(g_tty.in_fd, action, g_tty.saved);
  return true;
}

// Raw mode (again), after a stop or at the start.
void take_raw() {
  g_tty.raw_on = true;
  host::set_modes(g_tty.in_fd, TCSANOW, g_tty.raw);
}

void set_handler(int sig, void (*fn)(int), struct sigaction* old = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  host::set_signal_action(sig, &sa, old);
}

void on_interrupt(int) {
  int e = errno;
  g_tty.interrupt = true;
  wake();
  errno = e;
}

void on_winch(int) {
  int e = errno;
  g_tty.resize = true;
  wake();
  errno = e;
}

void on_termination(int sig) {
  int e = errno;
  g_tty.term_signal = sig;
  wake();
  errno = e;
}

void on_continue(int) {
  int e = errno;
  if (g_tty.raw_on) host::set_modes(g_tty.in_fd, TCSANOW, g_tty.raw);
  g_tty.resize = true;
  wake();
  errno = e;
}

// Ctrl-Z from the shell side: give the terminal back, stop with the default
// action (which the kernel discards for an orphaned group), and on return
// take it again and repaint.
void on_stop(int) {
  int e = errno;
  bool was_raw = give_back(TCSADRAIN, true);
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  host::raise_signal(SIGTSTP);
  host::signal_mask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  set_handler(SIGTSTP, on_stop);
  if (was_raw) take_raw();
  g_tty.resize = true;
  wake();
  errno = e;
}

// A crash: leave a usable terminal, then die of the same signal.
void on_fatal(int sig) {
  give_back(TCSANOW, true);
  set_handler(sig, SIG_DFL);
  host::raise_signal(sig);  // delivered on return; a fault repeats under the default action
}

// The floating-point fault: the message goes out while output is still raw,
// so its CR LF reaches the terminal as written, then the modes come back.
void on_floating_point(int) {
  if (!give_back(TCSADRAIN, true, kFloatingPoint)) write_raw(g_tty.out_fd, kFloatingPoint);
  host::exit_now(0);
}

struct Installed {
  int sig;
  void (*fn)(int);
};

const Installed kHandlers[] = {
    {SIGINT, on_interrupt},
    {SIGWINCH, on_winch},
    {SIGTERM, on_termination},
    {SIGHUP, on_termination},
    {SIGTSTP, on_stop},
    {SIGCONT, on_continue},
    {SIGSEGV, on_fatal},
    {SIGBUS, on_fatal},
    {SIGILL, on_fatal},
    {SIGABRT, on_fatal},
    {SIGQUIT, on_fatal},
    {SIGFPE, on_floating_point},
    // Signals whose default ends the process: the terminal is given back first.
    {SIGUSR1, on_fatal},
    {SIGUSR2, on_fatal},
    {SIGALRM, on_fatal},
    {SIGVTALRM, on_fatal},
    {SIGPROF, on_fatal},
    {SIGXCPU, on_fatal},
    {SIGSYS, on_fatal},
    // A write past the file size limit then fails with EFBIG (a full disk)
    // instead of killing the process.
    {SIGPIPE, SIG_IGN},
    {SIGXFSZ, SIG_IGN},
};
constexpr std::size_t kHandlerCount = sizeof kHandlers / sizeof kHandlers[0];
// The dispositions found at the start: one that was ignored stays ignored
// (SIGHUP under nohup, SIGINT in a background job) and is passed on.
struct sigaction g_previous[kHandlerCount];

// Signals that must not act between the last key wait and the next module's
// handlers: held across the replacement, they wait for those handlers.
// (SIGABRT too: abort() unblocks it for itself, a kill from outside waits.)
constexpr int kHeldAcrossReplacement[] = {SIGINT,   SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,   SIGTSTP, SIGCONT,
                                          SIGWINCH, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
// Job control, held while the modes are given back so that neither a stop
// nor a background check comes between the modes and the flag.
constexpr int kJobControl[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

template <std::size_t N>
sigset_t signal_set(const int (&sigs)[N]) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : sigs) sigaddset(&set, sig);
  return set;
}

// Blocks a set for its lifetime.
struct Blocked {
  sigset_t old;
  explicit Blocked(const sigset_t& set) { host::signal_mask(SIG_BLOCK, &set, &old); }
  ~Blocked() { host::signal_mask(SIG_SETMASK, &old, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;
};

// Every signal the terminal installs a disposition for.
sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const Installed& h : kHandlers) sigaddset(&set, h.sig);
  return set;
}

bool ignored(const struct sigaction& sa) { return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN; }

// Raw mode: every key arrives as its bytes at once, and every byte goes out
// as the renderer wrote it.
constexpr tcflag_t kRawInputOff = IGNBRK |   // a break is not thrown away...
                                  BRKINT |   // ...nor turned into SIGINT: it reads as a NUL byte
                                  PARMRK |   // no marks in front of bytes with parity errors
                                  ISTRIP |   // all eight bits of each byte: UTF-8 survives
                                  INLCR |    // LF stays LF (Ctrl-J, 10)...
                                  IGNCR |    // ...CR is not dropped...
                                  ICRNL |    // ...and stays CR (ENTER, 13)
                                  IXON;      // Ctrl-S and Ctrl-Q are keys, not flow control
constexpr tcflag_t kRawOutputOff = OPOST;    // no output processing: the renderer writes its own CR LF
constexpr tcflag_t kRawLocalOff = ECHO |     // typed keys are not shown by the terminal
                                  ECHONL |   // not even a line end
                                  ICANON |   // bytes arrive as typed, not by whole lines
                                  ISIG |     // Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes 3, 26 and 28
                                  IEXTEN;    // Ctrl-V and Ctrl-O are keys too
constexpr tcflag_t kCharacterSize = CSIZE |  // the old character size...
                                    PARENB;  // ...and parity go, for eight data bits without parity (CS8)
constexpr cc_t kRawMinBytes = 1;             // VMIN: a read returns once one byte is there
constexpr cc_t kRawTimer = 0;                // VTIME: no timer between bytes

// The keys typed before raw mode are read at once, up to this much (the
// terminal holds about 4 KiB of them): a flood of input never holds up the start.
constexpr std::size_t kTypedBeforeLimit = 64 * 1024;

struct termios make_raw(struct termios t) {
  t.c_iflag &= ~kRawInputOff;
  t.c_oflag &= ~kRawOutputOff;
  t.c_lflag &= ~kRawLocalOff;
  t.c_cflag &= ~kCharacterSize;
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = kRawMinBytes;
  t.c_cc[VTIME] = kRawTimer;
  return t;
}

// Ordinary cooked modes, for a hand-off whose saved modes cannot be read.
constexpr tcflag_t kCookedInputOff = IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR;  // as in raw mode
constexpr tcflag_t kCookedInputOn = BRKINT |                                    // a break interrupts
                                    ICRNL |                                     // ENTER ends a line
                                    IXON;      // Ctrl-S and Ctrl-Q stop and start output
constexpr tcflag_t kCookedOutputOn = OPOST |   // output is processed...
                                     ONLCR;    // ...and a line end is CR LF
constexpr tcflag_t kCookedLocalOn = ECHO |     // typed keys are shown
                                    ECHOE |    // an erase rubs the character out
                                    ECHOK |    // a kill ends the line
                                    ICANON |   // input by whole lines, with editing
                                    ISIG |     // Ctrl-C, Ctrl-\ and Ctrl-Z send their signals
                                    IEXTEN;    // Ctrl-V quotes the next key
constexpr tcflag_t kCookedLocalOff = ECHONL |  // a line end is not echoed on its own
                                     NOFLSH |  // a signal flushes the queues as usual
                                     TOSTOP;   // background output is not stopped

struct ControlCharacter {
  int index;
  cc_t value;
};
constexpr ControlCharacter kCookedControlCharacters[] = {
    {VINTR, 3},     // Ctrl-C interrupts
    {VQUIT, 28},    // Ctrl-\ quits
    {VERASE, 127},  // Backspace (DEL) erases a character
    {VKILL, 21},    // Ctrl-U erases the line
    {VEOF, 4},      // Ctrl-D ends the input
    {VSUSP, 26},    // Ctrl-Z stops the job
    {VSTART, 17},   // Ctrl-Q starts output again
    {VSTOP, 19},    // Ctrl-S stops it
};

struct termios make_cooked(struct termios t) {
  t.c_iflag &= ~kCookedInputOff;
  t.c_iflag |= kCookedInputOn;
  t.c_oflag |= kCookedOutputOn;
  t.c_lflag |= kCookedLocalOn;
  t.c_lflag &= ~kCookedLocalOff;
  t.c_cflag &= ~kCharacterSize;
  t.c_cflag |= CS8 | CREAD;
  for (const ControlCharacter& c : kCookedControlCharacters) t.c_cc[c.index] = c.value;
  return t;
}

// The self-pipe that wakes a wait from a handler: never inherited by the
// next module, never blocking the handler.
void drain_wake_pipe(int wake_fd) {
  char drain[64];
  while (host::read(wake_fd, drain, sizeof drain) > 0) {}
}

// The output's own non-blocking description, through /proc (the flag set
// on the inherited one would change it for the shell too): a write the
// terminal does not take never blocks the program or a handler.
int open_private_output(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int nb = host::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (nb < 0) return -1;
  struct stat a {
  }, b{};
  if (host::fstat(fd, &a) != 0 || host::fstat(nb, &b) != 0 || !S_ISCHR(b.st_mode) || a.st_rdev != b.st_rdev) {
    host::close(nb);
    return -1;
  }
  return nb;
}

void open_wake_pipe() {
  if (g_tty.wake_read >= 0) return;
  int fds[2];
  if (host::open_pipe(fds) < 0) return;
  g_tty.wake_read = fds[0];
  g_tty.wake_write = fds[1];
}

// Standard input's modes as the check for a terminal read them: the terminal
// of standard input starts from these rather than asking again.
struct FoundModes {
  termios modes{};
  bool valid = false;
};
FoundModes g_stdin_found;

}  // namespace

bool PosixTty::stdio_is_terminal() {
  // Reading the modes is what tells a terminal (isatty asks the same).
  g_stdin_found.valid = host::get_modes(0, &g_stdin_found.modes) == 0;
  return g_stdin_found.valid && host::is_terminal(1);
}

bool PosixTty::stdio_hung_up() {
  struct termios t {};
  for (int fd : {0, 1})
    if (host::get_modes(fd, &t) < 0 && errno == EIO) return true;
  return false;
}

int PosixTty::esc_deadline_ms() {
  const char* remote = host::environment("SSH_CONNECTION");
  return remote && *remote ? 150 : 50;
}

void PosixTty::set_sane_cooked_modes() {
  struct termios t {};
  if (host::get_modes(0, &t) < 0) return;
  host::set_modes(0, TCSADRAIN, make_cooked(t));
}

PosixTty::PosixTty(std::string original_modes, Entry entry)
    : PosixTty(0, 1, std::move(original_modes), entry) {}

PosixTty::PosixTty(int in_fd, int out_fd, std::string original_modes, Entry entry)
    : in_fd_(in_fd), out_fd_(out_fd) {
  g_tty.in_fd = in_fd;
  g_tty.out_fd = out_fd;
  g_tty.resize = false;
  g_tty.interrupt = false;
  g_tty.term_signal = 0;

  struct termios now {};
  bool have_now = false;
  if (in_fd == 0 && g_stdin_found.valid) {
    now = g_stdin_found.modes;
    have_now = true;
    g_stdin_found.valid = false;  // taken once: a later terminal asks again
  } else {
    have_now = host::get_modes(in_fd, &now) == 0;
  }
  g_tty.have_saved = false;
  if (original_modes.size() == sizeof(struct termios)) {
    std::memcpy(&g_tty.saved, original_modes.data(), sizeof g_tty.saved);
    g_tty.have_saved = true;
  } else if (have_now) {
    // Modes handed over in a form we cannot read would restore nonsense:
    // end in ordinary cooked modes instead.
    g_tty.saved = original_modes.empty() ? now : make_cooked(now);
    g_tty.have_saved = true;
  }

  open_wake_pipe();
  if (g_tty.out_nb < 0) g_tty.out_nb = open_private_output(out_fd);
  out_nb_ = g_tty.out_nb;
  {
    // One call per signal sets the handler and reads what was there; an
    // ignored one is put back at once. Blocked meanwhile, a signal that
    // comes in between is not caught but discarded, as it would have been.
    Blocked quiet(handled_set());
    for (std::size_t i = 0; i < kHandlerCount; ++i) {
      set_handler(kHandlers[i].sig, kHandlers[i].fn, &g_previous[i]);
      if (ignored(g_previous[i]) && kHandlers[i].fn != SIG_IGN)
        host::set_signal_action(kHandlers[i].sig, &g_previous[i], nullptr);
    }
  }

  if (have_now) {
    g_tty.raw = make_raw(now);
    take_raw();
    // What is readable at once was typed before, under the modes of then.
    std::uint8_t buf[1024];
    while (typed_before_.size() < kTypedBeforeLimit) {
      std::size_t n = read_now(buf, sizeof buf);
      if (n == 0) break;
      typed_before_.append(reinterpret_cast<const char*>(buf), n);
    }
    // A CR the terminal ignored (IGNCR) never became LF.
    const LineEndsThen then{(now.c_iflag & ICRNL) && !(now.c_iflag & IGNCR), (now.c_iflag & INLCR) != 0};
    typed_before_ = as_typed_before_raw(std::move(typed_before_), then);
  }
  // Signals held by the module that handed over are let through only now
  // that the handlers are in place. On a fresh start the mask is the
  // parent's and stays as it was.
  if (entry == Entry::handoff) {
    sigset_t held = signal_set(kHeldAcrossReplacement);
    host::signal_mask(SIG_UNBLOCK, &held, nullptr);
  }
}

PosixTty::~PosixTty() {
  restore();
  for (std::size_t i = 0; i < kHandlerCount; ++i)
    host::set_signal_action(kHandlers[i].sig, &g_previous[i], nullptr);
  for (std::atomic<int>* end : {&g_tty.wake_read, &g_tty.wake_write, &g_tty.out_nb}) {
    int fd = end->exchange(-1);
    if (fd >= 0) host::close(fd);
  }
}

// The renderer's ending has already reset the attributes and placed the
// cursor: only the modes come back here.
// After a termination request the output may never drain (a stalled link):
// the modes then come back at once.
// Every handled signal waits meanwhile too: a fatal one's handler would find
// the flag already down and leave the modes raw.
void PosixTty::restore() {
  sigset_t quiet = handled_set();
  for (int sig : kJobControl) sigaddset(&quiet, sig);
  Blocked held(quiet);
  give_back(g_tty.term_signal ? TCSANOW : TCSADRAIN, false);
}

void PosixTty::hold_signals_for_replacement() {
  sigset_t held = signal_set(kHeldAcrossReplacement);
  host::signal_mask(SIG_BLOCK, &held, nullptr);
  // Caught but not yet acted on: pending again, for the next module.
  if (int sig = g_tty.term_signal) host::raise_signal(sig);
  if (g_tty.interrupt) host::raise_signal(SIGINT);
  // Those the terminal ignores for itself (SIGPIPE, SIGXFSZ) as they were
  // found; the caught ones go to their defaults in the exec.
  for (std::size_t i = 0; i < kHandlerCount; ++i)
    if (kHandlers[i].fn == SIG_IGN) host::set_signal_action(kHandlers[i].sig, &g_previous[i], nullptr);
}

void PosixTty::release_held_signals() {
  for (std::size_t i = 0; i < kHandlerCount; ++i)
    if (kHandlers[i].fn == SIG_IGN) set_handler(kHandlers[i].sig, SIG_IGN);
  sigset_t held = signal_set(kHeldAcrossReplacement);
  host::signal_mask(SIG_UNBLOCK, &held, nullptr);
}

std::string PosixTty::original_modes() {
  if (!g_tty.have_saved) return {};
  return std::string(reinterpret_cast<const char*>(&g_tty.saved), sizeof g_tty.saved);
}

void PosixTty::write(std::string_view bytes) {
  int fd = out_nb_ >= 0 ? out_nb_ : out_fd_;
  std::size_t off = 0;
  while (!out_closed_ && off < bytes.size()) {
    host::Transfer t = host::write_all(fd, bytes.data() + off, bytes.size() - off);
    off += t.bytes;
    if (off == bytes.size()) break;
    if (t.error != EAGAIN && t.error != EWOULDBLOCK) {
      out_closed_ = true;  // EIO, EPIPE: the terminal is gone
    } else if (!wait_writable(fd)) {
      return;  // the rest is dropped: the run is ending
    }
  }
}

bool PosixTty::wait_writable(int fd) {
  for (;;) {
    if (g_tty.term_signal) return false;
    int wake_fd = g_tty.wake_read;
    struct pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    if (host::poll(fds, wake_fd >= 0 ? 2 : 1, -1, true) < 0) {
      out_closed_ = true;
      return false;
    }
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) {
      // The wake is the key wait's too: it is kept for the next wait.
      drain_wake_pipe(wake_fd);
      woken_ = true;
    }
    if (fds[0].revents) return true;  // room, or an error the write will meet
  }
}

std::size_t PosixTty::read(std::uint8_t* buf, std::size_t cap) {
  if (!typed_before_.empty() && cap > 0) {
    std::size_t n = typed_before_.copy(reinterpret_cast<char*>(buf), cap);
    typed_before_.erase(0, n);
    return n;
  }
  return read_now(buf, cap);
}

std::size_t PosixTty::read_now(std::uint8_t* buf, std::size_t cap) {
  if (in_closed_ || cap == 0) return 0;
  // The shell's description may not be made non-blocking: a poll that does
  // not wait asks first, unless the wait just said input is there (nothing
  // else reads it, so it is still there and the read cannot block).
  if (!input_ready_) {
    struct pollfd p {
      in_fd_, POLLIN, 0
    };
    if (host::poll(&p, 1, 0, true) <= 0) return 0;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) in_closed_ = true;
      return 0;
    }
  }
  input_ready_ = false;
  ssize_t n = host::read(in_fd_, buf, cap);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) in_closed_ = true;
  return 0;
}

Wake PosixTty::wait(int timeout_ms) {
  if (!typed_before_.empty()) return Wake::Input;
  if (closed()) return Wake::Closed;
  if (woken_) {
    woken_ = false;
    return Wake::Signal;
  }
  int wake_fd = g_tty.wake_read;
  struct pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  int r = host::poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
  if (r < 0) return errno == EINTR ? Wake::Signal : Wake::Closed;
  if (r == 0) return Wake::Timeout;
  if (wake_fd >= 0 && (fds[1].revents & POLLIN)) {
    drain_wake_pipe(wake_fd);
    return Wake::Signal;
  }
  if (fds[0].revents & POLLIN) {
    input_ready_ = true;
    return Wake::Input;
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    in_closed_ = true;
    return Wake::Closed;
  }
  return Wake::Timeout;
}

bool PosixTty::closed() { return in_closed_ || out_closed_; }

TermSize PosixTty::size() {
  struct winsize ws {};
  for (int fd : {out_fd_, in_fd_}) {
    if (host::window_size(fd, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return {ws.ws_row, ws.ws_col};
  }
  return {};
}

std::int64_t PosixTty::now_ms() { return host::monotonic_ms(); }

bool PosixTty::take_resize() { return g_tty.resize.exchange(false); }

bool PosixTty::interrupt_requested() { return g_tty.interrupt.load(); }

int PosixTty::termination_signal() { return g_tty.term_signal.load(); }

}  // namespace corvelle
