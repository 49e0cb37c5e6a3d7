#pragma once
// The test kit for a module's own tests (CMake: Corvelle::testing; pkg-config:
// corvelle-testing). It runs the module's real program on a virtual 80 x 25
// terminal, read through a terminal emulator cell by cell, as a player
// would see it, and makes and reads the data directory it works in:
//
//   namespace kit = corvelle::testkit;
//   kit::make_data_directory(dir);
//   kit::ModuleTerminal t({.program = "build/press-office", .directory = dir});
//   ASSERT_TRUE(t.wait_for_text(10, 20, "PRESS OFFICE", 5000)) << t.screen_dump();
//   t.send(kit::key::enter);
//   EXPECT_EQ(t.wait_exit(5000).status, 0);
//   EXPECT_EQ(kit::read_data_file(dir, "PRORAT.DAT").size(), 55u);
//
// Every wait has a time limit and ends as soon as its condition holds; a
// ModuleTerminal that goes kills what it started. Rows and columns count
// from 1. Not for a module's own program: link it into tests only.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelle::testkit {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// Keys as a terminal sends them.
namespace key {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H";
inline constexpr std::string_view end = "\x1b[F";
inline constexpr std::string_view f1 = "\x1bOP";
}  // namespace key

// What to start: a module's program (started directly it begins fresh, with
// an empty data path, so its data directory is its current directory), or
// the installed corvelle with the module packed as PRESS.CHN beside it.
struct Start {
  std::string program{};            // the executable's path
  std::vector<std::string> args{};  // after argv[0], which is the program's path
  std::string directory{};          // its current directory; empty for the test's own
  // Set in its environment, after TERM=xterm-256color.
  std::vector<std::pair<std::string, std::string>> env{};
};

struct Ending {
  bool exited = false;  // ended by exit; `status` holds the status
  int status = -1;
  int signal = 0;          // killed by this signal
  bool timed_out = false;  // still running when the wait gave up
};

class ModuleTerminal {
 public:
  // Starts the program at once on a new 80 x 25 terminal. Throws
  // std::runtime_error when no terminal or process can be had.
  explicit ModuleTerminal(const Start& start);
  ~ModuleTerminal();
  ModuleTerminal(const ModuleTerminal&) = delete;
  ModuleTerminal& operator=(const ModuleTerminal&) = delete;

  // Bytes as typed (key:: holds the special keys); false once the terminal
  // takes no more.
  bool send(std::string_view bytes);
  // Reads what the program draws until `done` holds or `timeout_ms` passes.
  bool wait_until(const std::function<bool(const ModuleTerminal&)>& done, int timeout_ms);
  // Until the screen shows `utf8` from (row, column) on.
  bool wait_for_text(int row, int column, std::string_view utf8, int timeout_ms);
  // Until the program has ended and all it wrote is read.
  Ending wait_exit(int timeout_ms);
  bool running();
  void signal(int sig);

  // The screen as shown: `count` cells from (row, column) as UTF-8, a whole
  // row, and the DOS attribute of a cell (foreground | background << 4 |
  // blink << 7; -1 for a colour outside the 16 or the terminal's default).
  std::string text(int row, int column, int count) const;
  std::string row_text(int row) const;
  int attribute(int row, int column) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  bool cursor_visible() const { return cursor_visible_; }
  // Every row, numbered: for a failing test's message.
  std::string screen_dump() const;

 private:
  struct Emulator;
  bool read_some(int timeout_ms);
  void reap(bool block);

  Emulator* emulator_ = nullptr;
  int master_ = -1;
  bool master_closed_ = false;
  int pid_ = -1;
  bool reaped_ = false;
  Ending ending_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_visible_ = true;
};

// The simulation's 51 required data files, in the order the opening module
// proves them.
const std::vector<std::string>& required_data_files();
// Creates `directory` (and its parents) holding every required data file,
// empty; files already there keep their bytes. Throws std::runtime_error.
void make_data_directory(const std::string& directory);
// A file of the directory, found as a module finds it (the name as written,
// else the first name that differs only in case). Throws when it is missing.
std::string read_data_file(const std::string& directory, std::string_view name);
bool data_file_exists(const std::string& directory, std::string_view name);
void write_data_file(const std::string& directory, std::string_view name, std::string_view bytes);

}  // namespace corvelle::testkit
