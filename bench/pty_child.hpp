#pragma once
// A program started on a fresh 80 x 25 pseudo-terminal, read from outside:
// its bytes as they arrive (with the time of each), what libvterm makes of
// them, and its figures from /proc.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8_pieces.hpp"

struct VTerm;
struct VTermScreen;

namespace bench {

using Clock = std::chrono::steady_clock;

// One cell as shown: its glyph as UTF-8 ("" for an erased cell) and its DOS
// attribute (-1 for colours outside the 16).
struct ShownCell {
  std::string glyph;
  int attr = 0x07;
  bool operator==(const ShownCell&) const = default;
};
struct Shown {
  std::vector<ShownCell> cells;  // 25 x 80, row by row
  int row = 1, col = 1;          // the cursor, from 1
  bool cursor_visible = true;
  int pen = -1;  // the terminal's current colours as a DOS attribute (-1: outside the 16)
  const ShownCell& at(int r, int c) const { return cells[static_cast<std::size_t>((r - 1) * 80 + (c - 1))]; }
};

class PtyChild {
 public:
  // Starts argv[0] (a path) in `dir` with TERM=xterm-256color; `started`
  // is taken in the child just before it execs (after the fork and the
  // terminal's set-up); it is known once the child has written anything.
  PtyChild(const std::vector<std::string>& argv, const std::string& dir);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  void send(std::string_view bytes);
  // Reads until `n` bytes have come in all, or the timeout; true if they have.
  bool read_until(std::size_t n, int timeout_ms);
  // Reads until nothing more arrives for quiet_ms (or timeout_ms passes).
  void read_until_quiet(int quiet_ms, int timeout_ms = 5000);
  // Reads until row `row` (from 1) shows `text`, or the timeout; true if it
  // does. `marked` is then the arrival of the bytes that made it show.
  bool read_until_row(int row, std::string_view text, int timeout_ms);
  Clock::time_point marked() const { return marked_; }
  std::string row_text(int row) const;
  // Kills the child (if still there) and reaps it.
  void end();

  const std::string& output() const { return out_; }
  Clock::time_point started() const;
  Clock::time_point last_byte() const { return last_; }
  pid_t pid() const { return pid_; }
  Shown shown() const;

  // From /proc: peak resident memory (KiB), CPU ticks used, write calls made.
  long peak_rss_kib() const;
  long cpu_ticks() const;
  long write_calls() const;

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
  Clock::time_point last_{}, marked_{};
  volatile Clock::rep* exec_stamp_ = nullptr;
  VTerm* vt_ = nullptr;
  corvelle::utf8::Pieces pieces_;  // a character split between two reads waits for its rest
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool read_some(int timeout_ms);
};

double ms_between(Clock::time_point a, Clock::time_point b);

}  // namespace bench
