/*
 * Runs a program on the slave side of a pseudo-terminal and plays the terminal on the master side.
 * Output moves only while a caller pumps, waits or sends: read_some drains the master, feed logs
 * the raw bytes and passes whole characters to libvterm, and its callbacks update the cursor or
 * send answers back. The cell and text readers then look at the libvterm screen as it stood after
 * the last read. The child's end and the pty's end are tracked apart, in reaped_ and
 * master_closed_, since either can come first.
 */
#include "pty_session.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vterm.h>

#include "text/utf8.hpp"
#include "vterm_dos.hpp"

namespace corvelle::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, so poll cannot be told to wait for ever; less than a whole millisecond counts as
// 0.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Under valgrind (`make memcheck`) the programs run many times slower: the
// upper bound of every wait is stretched by CORVELLE_E2E_TIME_SCALE.
int time_scale() {
  // Read once, at first use. Unset, non-numeric, zero and negative values all count as 1; with 10,
  // a bound of 5000 ms becomes 50000 ms.
  static const int scale = [] {
    const char* s = std::getenv("CORVELLE_E2E_TIME_SCALE");
    int v = s ? std::atoi(s) : 1;
    return v > 0 ? v : 1;
  }();
  return scale;
}

Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
// For the upper bounds of waits only: a gap between keys keeps its length.
Clock::time_point bound_after_ms(int ms) { return after_ms(ms * time_scale()); }

// read_some reads until EAGAIN, so a blocking master would hang it; close-on-exec keeps the master
// out of the program.
void set_nonblocking_cloexec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

// libvterm calls these from within vterm_input_write, so they run during feed. The user pointer is
// the session itself, which must therefore stay at one address.
struct PtySessionCallbacks {
  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    // libvterm counts from 0 and the tests from 1: its (0, 0) becomes (1, 1).
    static_cast<PtySession*>(user)->cursor_ = {pos.row + 1, pos.col + 1};
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursor_visible_ = val->boolean != 0;
    return 1;
  }
  // Answers to the program's queries go back to it, as from a real terminal.
  static void output(const char* s, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    if (self->master_ >= 0 && write(self->master_, s, len) < 0) {
      // Best effort: a program that has gone does not need its answer.
    }
  }
  // The slots go by position: the third is the cursor move, the fourth the terminal property.
  static constexpr VTermScreenCallbacks kScreen = {
      nullptr, nullptr, &movecursor, &settermprop, nullptr, nullptr, nullptr, nullptr,
  };
};

PtySession::PtySession(const Launch& launch, int rows, int cols) : rows_(rows), cols_(cols) {
  // xterm-256color unless the launch names a terminal of its own.
  const bool own_term =
      std::any_of(launch.env.begin(), launch.env.end(), [](const auto& e) { return e.first == "TERM"; });
  const PreparedExec prepared =
      own_term ? prepare_exec(launch) : prepare_exec(launch, {{"TERM", "xterm-256color"}});

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  // Only the master is made non-blocking; the program gets its slave side in the ordinary blocking
  // mode.
  set_nonblocking_cloexec(master_);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Taken before the fork, so the child cannot have changed the modes yet.
  tcgetattr(slave, &modes_before_);

  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtySessionCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &PtySessionCallbacks::kScreen, this);
  vterm_screen_reset(screen_, 1);

  pid_ = fork();
  if (pid_ < 0) {
    // The destructor does not run when a constructor throws, so everything is released here by
    // hand, with errno saved before the calls that may overwrite it.
    int err = errno;
    close(slave);
    close(master_);
    vterm_free(vt_);
    throw std::system_error(err, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    take_terminal(slave);
    exec_prepared(prepared);
  }
  // The parent's copy has to go, or the master would never report that the program's side is
  // closed.
  close(slave);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);  // its own session and group, so anything it started goes too
    kill(pid_, SIGKILL);
    // A blocking wait is fine after SIGKILL, and it leaves no zombie behind.
    reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
}

// output_ gets each byte at once, while the screen may lag by the start of a character whose rest
// has not arrived.
void PtySession::feed(const char* bytes, size_t n) {
  output_.append(bytes, n);
  pieces_.pass({bytes, n},
               [this](std::string_view whole) { vterm_input_write(vt_, whole.data(), whole.size()); });
}

// Waits for the first bytes only, then takes all that is there without waiting again. False means
// a timeout, an interrupted poll or a closed pty; master_closed_ tells the last apart.
bool PtySession::read_some(int timeout_ms) {
  if (master_closed_) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    master_closed_ = true;  // EIO: no slave side any more, and nothing left to read
    break;
  }
  return got;
}

// The status can be collected only once, so later calls return at once. Without `block`, a running
// child makes waitpid return 0 and nothing changes.
void PtySession::reap(bool block) {
  if (reaped_ || pid_ <= 0) return;
  int ws = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &ws, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = ExitStatus::from_wait(ws);
  }
}

// On false, some of the bytes may already have been taken. After hang_up the descriptor is -1, so
// the write fails and the answer is false.
bool PtySession::send(std::string_view bytes) {
  auto deadline = bound_after_ms(5000);
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (remaining_ms(deadline) == 0) return false;
    // The program may be stuck writing to us; keep reading while we wait to write.
    pollfd p{master_, POLLOUT | POLLIN, 0};
    if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) read_some(0);
  }
  return true;
}

bool PtySession::send_slowly(std::string_view bytes, int gap_ms) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!send(bytes.substr(i, 1))) return false;
    // The gap is spent reading, so echo and redraws reach the screen between keys; none follows
    // the last byte.
    if (i + 1 < bytes.size()) pump(gap_ms);
  }
  return true;
}

void PtySession::signal(int sig) {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// The child is neither killed nor reaped here; is_running and wait_exit can still follow its end.
void PtySession::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  master_closed_ = true;
}

void PtySession::pump(int ms) {
  auto deadline = after_ms(ms);
  while (!master_closed_ && remaining_ms(deadline) > 0) read_some(remaining_ms(deadline));
  reap(false);
}

bool PtySession::wait_until(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = bound_after_ms(timeout_ms);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    int left = remaining_ms(deadline);
    if (left == 0) return false;
    // read_some would return at once on a closed pty, so a short sleep keeps the loop from
    // spinning while it waits for the child's end.
    if (master_closed_)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
    else
      read_some(std::min(left, 10));
    reap(false);
  }
  return true;
}

bool PtySession::wait_for_text(int row, int col, std::string_view want, int timeout_ms) {
  int count = 0;
  // Counts characters by skipping UTF-8 continuation bytes: "é" is C3 A9, and A9 & C0 is 80, so it
  // counts as one cell.
  for (unsigned char c : want) count += (c & 0xC0) != 0x80;
  return wait_until([&] { return text(row, col, count) == want; }, timeout_ms);
}

ExitStatus PtySession::wait_exit(int timeout_ms) {
  // Ended means reaped and every byte it wrote read; the pty reports EIO once drained.
  bool ended = wait_until([&] { return reaped_ && master_closed_; }, timeout_ms);
  // A child that has ended while something else still holds the pty open is not a timeout: its
  // real status is returned once the wait is over.
  if (!ended && !reaped_) {
    ExitStatus s;
    s.timed_out = true;
    return s;
  }
  return status_;
}

bool PtySession::is_running() {
  reap(false);
  return !reaped_;
}

Cell PtySession::cell(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) throw std::out_of_range("cell outside the screen");
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  if (c.chars[0] == 0) {
    out.glyph = " ";
  } else if (c.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide glyph
    // A cell can hold a base character with combining marks, up to the first zero entry.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) utf8::append(out.glyph, c.chars[i]);
  }
  out.fg = dos_colour(c.fg, true);
  out.bg = dos_colour(c.bg, false);
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.bold = c.attrs.bold;
  return out;
}

int PtySession::attr(int row, int col) const {
  Cell c = cell(row, col);
  // Colours 15 on 1 with blink give 15 + 16 + 128 = 159; reverse and bold play no part.
  return dos_attribute(c.fg, c.bg, c.blink);
}

std::string PtySession::text(int row, int col, int count) const {
  std::string out;
  // Cut at the right edge: on 80 columns, 5 cells from column 78 yield three. The right half of a
  // wide glyph adds nothing.
  for (int c = col; c < col + count && c <= cols_; ++c) out += cell(row, c).glyph;
  return out;
}

std::string PtySession::row_text(int row) const { return text(row, 1, cols_); }

std::string PtySession::screen_dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", r);
    out += num;
    out += row_text(r);
    out += "|\n";
  }
  return out;
}

std::optional<termios> PtySession::modes_now() const {
  termios t{};
  // Asked through the master, which reaches the same modes and outlives the child; after hang_up
  // there is no answer.
  if (tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

}  // namespace corvelle::e2e
