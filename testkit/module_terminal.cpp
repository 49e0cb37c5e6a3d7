// The module on a pseudo-terminal of its own, its output read into a
// libvterm screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "corvelle/testing.hpp"
#include "text/utf8_pieces.hpp"

extern char** environ;

namespace corvelle::testkit {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("corvelle test kit: ") + what + ": " + std::strerror(errno));
}

// libvterm numbers the 16 colours in ANSI order; the PC in its own.
int dos_colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return -1;
  static constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiToDos[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The child's side: its own session on the terminal, the signals at their
// defaults, then the program.
[[noreturn]] void start_child(const std::string& slave_name, const Start& start, char** argv, char** envp) {
  setsid();
  int slave = open(slave_name.c_str(), O_RDWR);
  if (slave < 0) _exit(126);
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  if (!start.directory.empty() && chdir(start.directory.c_str()) != 0) _exit(126);
  execve(start.program.c_str(), argv, envp);
  _exit(127);
}

}  // namespace

struct ModuleTerminal::Emulator {
  VTerm* vt = nullptr;
  utf8::Pieces pieces;  // a character split between two reads waits for its rest
  VTermScreen* screen = nullptr;
  ModuleTerminal* owner = nullptr;

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    auto* self = static_cast<Emulator*>(user)->owner;
    self->cursor_row_ = pos.row + 1;
    self->cursor_column_ = pos.col + 1;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->owner->cursor_visible_ = val->boolean;
    return 1;
  }
  // The terminal's answers to the program's questions go back to it.
  static void output(const char* s, size_t len, void* user) {
    auto* self = static_cast<Emulator*>(user)->owner;
    if (self->master_ >= 0 && write(self->master_, s, len) < 0) {
      // A program that has gone needs no answer.
    }
  }
  static constexpr VTermScreenCallbacks kCallbacks = {
      nullptr, nullptr, &movecursor, &settermprop, nullptr, nullptr, nullptr, nullptr,
  };
};

ModuleTerminal::ModuleTerminal(const Start& start) {
  std::vector<std::string> argv_storage{start.program};
  argv_storage.insert(argv_storage.end(), start.args.begin(), start.args.end());
  std::vector<std::string> env_storage;
  auto set = [&](const std::string& name, const std::string& value) {
    std::erase_if(env_storage,
                  [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    env_storage.push_back(name + "=" + value);
  };
  for (char** e = environ; e && *e; ++e) env_storage.emplace_back(*e);
  set("TERM", "xterm-256color");
  for (const auto& [name, value] : start.env) set(name, value);
  std::vector<char*> argv, envp;
  for (auto& s : argv_storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_storage) envp.push_back(s.data());
  envp.push_back(nullptr);

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("no pseudo-terminal");
  const char* name = ptsname(master_);
  if (!name) fail("no pseudo-terminal");
  const std::string slave_name = name;
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kColumns;
  ioctl(master_, TIOCSWINSZ, &ws);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  emulator_ = new Emulator;
  emulator_->owner = this;
  emulator_->vt = vterm_new(kRows, kColumns);
  vterm_set_utf8(emulator_->vt, 1);
  vterm_output_set_callback(emulator_->vt, &Emulator::output, emulator_);
  emulator_->screen = vterm_obtain_screen(emulator_->vt);
  vterm_screen_set_callbacks(emulator_->screen, &Emulator::kCallbacks, emulator_);
  vterm_screen_reset(emulator_->screen, 1);

  pid_ = fork();
  if (pid_ < 0) {
    int saved = errno;
    close(master_);
    vterm_free(emulator_->vt);
    delete emulator_;
    errno = saved;
    fail("cannot start the program");
  }
  if (pid_ == 0) start_child(slave_name, start, argv.data(), envp.data());
}

ModuleTerminal::~ModuleTerminal() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);  // its session's group, so whatever it started goes too
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) close(master_);
  vterm_free(emulator_->vt);
  delete emulator_;
}

bool ModuleTerminal::read_some(int timeout_ms) {
  if (master_closed_) return false;
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      emulator_->pieces.pass({buf, static_cast<size_t>(n)}, [this](std::string_view whole) {
        vterm_input_write(emulator_->vt, whole.data(), whole.size());
      });
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    master_closed_ = true;  // no terminal side left, and nothing more to read
    break;
  }
  return got;
}

void ModuleTerminal::reap(bool block) {
  if (reaped_ || pid_ <= 0) return;
  int ws = 0;
  pid_t r;
  do r = waitpid(pid_, &ws, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  reaped_ = true;
  ending_.exited = WIFEXITED(ws);
  ending_.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  ending_.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
}

bool ModuleTerminal::send(std::string_view bytes) {
  auto deadline = after_ms(5000);
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (remaining_ms(deadline) == 0) return false;
    // The program may be waiting for its output to be read.
    read_some(10);
  }
  return true;
}

bool ModuleTerminal::wait_until(const std::function<bool(const ModuleTerminal&)>& done, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  while (!done(*this)) {
    int left = remaining_ms(deadline);
    if (left == 0) return false;
    if (master_closed_)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
    else
      read_some(std::min(left, 10));
    reap(false);
  }
  return true;
}

bool ModuleTerminal::wait_for_text(int row, int column, std::string_view utf8, int timeout_ms) {
  int count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return wait_until([&](const ModuleTerminal& t) { return t.text(row, column, count) == utf8; }, timeout_ms);
}

Ending ModuleTerminal::wait_exit(int timeout_ms) {
  bool ended = wait_until([this](const ModuleTerminal&) { return reaped_ && master_closed_; }, timeout_ms);
  if (!ended && !reaped_) return Ending{.timed_out = true};
  return ending_;
}

bool ModuleTerminal::running() {
  reap(false);
  return !reaped_;
}

void ModuleTerminal::signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

namespace {

void check_cell(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns)
    throw std::out_of_range("corvelle test kit: a cell outside the 80 x 25 screen");
}

}  // namespace

std::string ModuleTerminal::text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= kColumns; ++c) {
    check_cell(row, c);
    VTermScreenCell cell{};
    vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, c - 1}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';
    } else if (cell.chars[0] != static_cast<std::uint32_t>(-1)) {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) append_utf8(out, cell.chars[i]);
    }
  }
  return out;
}

std::string ModuleTerminal::row_text(int row) const { return text(row, 1, kColumns); }

int ModuleTerminal::attribute(int row, int column) const {
  check_cell(row, column);
  VTermScreenCell cell{};
  vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &cell);
  int fg = dos_colour(cell.fg, true);
  int bg = dos_colour(cell.bg, false);
  if (fg < 0 || bg < 0 || bg > 7) return -1;
  return fg | bg << 4 | (cell.attrs.blink ? 0x80 : 0);
}

std::string ModuleTerminal::screen_dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d|", r);
    out += number + row_text(r) + "|\n";
  }
  return out;
}

}  // namespace corvelle::testkit
