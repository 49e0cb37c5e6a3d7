#pragma once
// A program on a fresh pseudo-terminal, its output fed into a libvterm screen that the
// tests read cell by cell, as a player would see it.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <termios.h>

#include "child_process.hpp"
#include "text/utf8_pieces.hpp"
#include "exit_status.hpp"

struct VTerm;
struct VTermScreen;

namespace corvelle::e2e {

// One cell as shown. Colours are DOS colour numbers 0-15; -1 is the terminal's default
// colour, -2 a colour outside the 16 (256-colour index or RGB).
struct Cell {
  std::string glyph;  // UTF-8; an empty cell reads as " "
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool reverse = false;
  bool bold = false;
  bool operator==(const Cell&) const = default;
};

struct Position {
  int row = 0;  // from 1
  int col = 0;  // from 1
  bool operator==(const Position&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "(" << p.row << ", " << p.col << ")";
}

class PtySession {
 public:
  // Starts the program at once on a pty of rows x cols; the child gets TERM=xterm-256color
  // unless the launch sets TERM itself.
  // Throws std::system_error when the pty or the fork cannot be had.
  explicit PtySession(const Launch& launch, int rows = 25, int cols = 80);
  ~PtySession();  // kills a child that is still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Input, as typed on the terminal. False when the terminal no longer takes it.
  bool send(std::string_view bytes);
  bool send_slowly(std::string_view bytes, int gap_ms);  // one byte at a time
  void signal(int sig);
  // The terminal goes away as a closed window or a dropped link takes it: the master
  // side is closed, and nothing more is read.
  void hang_up();

  // Reads what the program writes, for `ms` milliseconds (less once the pty is closed).
  void pump(int ms);
  // Reads until `done` holds (checked at once and after every chunk of output).
  bool wait_until(const std::function<bool()>& done, int timeout_ms);
  bool wait_for_text(int row, int col, std::string_view text, int timeout_ms);
  // Reads until the child has ended and its last output is in; timed_out if it has not.
  ExitStatus wait_exit(int timeout_ms);
  bool is_running();

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell cell(int row, int col) const;  // from 1
  // fg | bg << 4 | blink << 7; -1 when either colour is not a DOS colour.
  int attr(int row, int col) const;
  std::string text(int row, int col, int count) const;  // `count` cells from (row, col)
  std::string row_text(int row) const;                  // the whole row
  std::string screen_dump() const;                      // every row, numbered, for messages
  Position cursor() const { return cursor_; }
  bool cursor_visible() const { return cursor_visible_; }

  // The pty's modes just before the child started, and now (after the child's end these
  // are the modes it left behind).
  const termios& modes_before() const { return modes_before_; }
  std::optional<termios> modes_now() const;

  // Every byte the program has written, in order.
  const std::string& output() const { return output_; }

 private:
  bool read_some(int timeout_ms);  // one poll and what it brings; true if bytes came
  void feed(const char* bytes, size_t n);
  void reap(bool block);

  int rows_;
  int cols_;
  int master_ = -1;
  int pid_ = -1;
  bool reaped_ = false;
  bool master_closed_ = false;  // the slave side is gone and everything has been read
  ExitStatus status_;
  termios modes_before_{};
  std::string output_;
  utf8::Pieces pieces_;  // a character split between two reads waits for its rest
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Position cursor_{1, 1};
  bool cursor_visible_ = true;

  friend struct PtySessionCallbacks;
};

}  // namespace corvelle::e2e
