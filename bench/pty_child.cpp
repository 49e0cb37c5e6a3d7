/*
 * Runs a program on a pseudo-terminal and feeds what it writes to a libvterm screen, so that
 * callers can wait for bytes or for text and then look at the cells. The emulator is set up before
 * the fork; afterwards each wait goes through read_some, which alone grows the output, stamps the
 * arrival and advances the screen. Nothing is read in the background, so the screen stands still
 * between waits. The figures from /proc need the child's pid, so they are taken before end().
 */
#include "pty_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.hpp"
#include "text/utf8.hpp"
#include "vterm_dos.hpp"

namespace bench {

namespace {

// `user` is the address of the PtyChild's cursor_visible_, handed over in the constructor, so the
// flag follows the program's showing and hiding of the cursor.
int settermprop(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = val->boolean;
  return 1;
}
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, &settermprop,
                                         nullptr, nullptr, nullptr, nullptr};

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// strtol skips the blanks after the key and stops at the unit: "VmHWM:   5120 kB" gives 5120. A
// file that could not be read comes as "" and gives -1.
long field_after(const std::string& text, const std::string& key) {
  auto at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

Clock::time_point PtyChild::started() const { return Clock::time_point(Clock::duration(*exec_stamp_)); }

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

PtyChild::PtyChild(const std::vector<std::string>& argv, const std::string& dir) {
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &cursor_visible_);
  vterm_screen_reset(screen_, 1);

  // The child is started as the end-to-end tests start the program.
  corvelle::e2e::Launch launch{argv.at(0), {argv.begin() + 1, argv.end()}, dir, {}, {}};
  // Done in the parent, so that this work is over before the child takes its stamp.
  const corvelle::e2e::PreparedExec prepared =
      corvelle::e2e::prepare_exec(launch, {{"TERM", "xterm-256color"}});
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  // The child takes the time just before its exec into a page shared with
  // this process: the steady clock is the system's monotonic one, the same in
  // both, read without a system call, so the child's counts stay its program's.
  void* page = mmap(nullptr, sizeof(Clock::rep), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) throw std::runtime_error("mmap");
  exec_stamp_ = static_cast<volatile Clock::rep*>(page);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    close(master_);
    corvelle::e2e::take_terminal(slave);
    // What follows the stamp is the signals' defaults, the directory and the exec.
    *exec_stamp_ = Clock::now().time_since_epoch().count();
    corvelle::e2e::exec_prepared(prepared);
  }
  // While this copy stayed open, reading the master would not fail once the child's side had
  // closed, and a wait would run to its timeout.
  close(slave);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyChild::~PtyChild() {
  end();
  munmap(const_cast<Clock::rep*>(exec_stamp_), sizeof(Clock::rep));
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
}

void PtyChild::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False stands for a timeout, an error and the end of the output alike.
bool PtyChild::read_some(int timeout_ms) {
  struct pollfd p {
    master_, POLLIN, 0
  };
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  // Stamped before the emulator parses the bytes, so its work is not counted in the program's
  // time.
  last_ = Clock::now();
  out_.append(buf, static_cast<std::size_t>(n));
  pieces_.pass({buf, static_cast<std::size_t>(n)},
               [this](std::string_view whole) { vterm_input_write(vt_, whole.data(), whole.size()); });
  return true;
}

bool PtyChild::read_until(std::size_t n, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // n counts from the child's start: with 100 bytes in, read_until(150) waits for 50 more.
  while (out_.size() < n) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0 || !read_some(left)) return out_.size() >= n;
  }
  return true;
}

void PtyChild::read_until_quiet(int quiet_ms, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Each arrival starts the quiet wait anew. The deadline is looked at only between reads: with
  // 300 and 5000, a wait begun at 4990 ms may last until 5290.
  while (Clock::now() < deadline && read_some(quiet_ms)) {}
}

std::string PtyChild::row_text(int row) const {
  std::string out;
  for (int c = 0; c < 80; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    // An erased cell counts as a space, so texts with gaps are found.
    if (!cell.chars[0]) out += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      corvelle::utf8::append(out, cell.chars[i]);
  }
  return out;
}

bool PtyChild::read_until_row(int row, std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The row is looked at before any read, so text already there returns at once, with marked_ set
  // to the latest arrival.
  while (row_text(row).find(text) == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0 || !read_some(left)) return false;
  }
  marked_ = last_;
  return true;
}

void PtyChild::end() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  // A second call, such as the destructor's after a caller's own, then finds nothing to kill.
  pid_ = -1;
}

Shown PtyChild::shown() const {
  Shown s;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      ShownCell sc;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        corvelle::utf8::append(sc.glyph, cell.chars[i]);
      sc.attr = corvelle::e2e::dos_attribute(corvelle::e2e::dos_colour(cell.fg, true),
                                             corvelle::e2e::dos_colour(cell.bg, false), cell.attrs.blink);
      s.cells.push_back(sc);
    }
  }
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  s.row = p.row + 1;
  s.col = p.col + 1;
  s.cursor_visible = cursor_visible_;
  VTermState* state = vterm_obtain_state(vt_);
  // The pen comes from the state, not from a cell: it is what the next glyph would be drawn in,
  // whatever the cells hold.
  VTermValue fg{}, bg{}, blink{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  s.pen = corvelle::e2e::dos_attribute(corvelle::e2e::dos_colour(fg.color, true),
                                       corvelle::e2e::dos_colour(bg.color, false), blink.boolean);
  return s;
}

long PtyChild::peak_rss_kib() const { return field_after(proc_file(pid_, "status"), "VmHWM:"); }

long PtyChild::cpu_ticks() const {
  std::string stat = proc_file(pid_, "stat");
  // The name in parentheses may itself hold blanks or a ')', so fields are counted from the last
  // one: in "812 (a b) S 1 ...", S is field 3, and utime and stime are 14 and 15.
  auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream in(stat.substr(close_paren + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

long PtyChild::write_calls() const { return field_after(proc_file(pid_, "io"), "syscw:"); }

}  // namespace bench
