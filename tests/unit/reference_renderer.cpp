// The renderer as it was before it counted bytes: every cell after an erase,
// a full address per row, the pen forgotten at each flush. Its output is the
// reference the byte-lean renderer must match on the screen, cell for cell.
#include "reference_renderer.hpp"

#include <algorithm>

#include "text/glyphs.hpp"

namespace corvelle::testing {

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) as
// ANSI colour numbers.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_sgr(std::string& out, std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  if (attr & 0x80) out += "5;";
  out += std::to_string((fg < 8 ? 30 : 90) + kAnsi[fg & 7]);
  out += ';';
  out += std::to_string(40 + kAnsi[bg]);
  out += 'm';
}

void append_cup(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

std::string ReferenceRenderer::paint(const Frame& f, TermSize size, bool finishing) {
  std::string out;
  bool resized = sized_ && (size.rows != last_size_.rows || size.cols != last_size_.cols);
  bool erase = !erased_ || resized || erase_next_;
  bool all = erase || !known_;
  const int rows = std::clamp(size.rows, 0, kRows);
  const int cols = std::clamp(size.cols, 0, kCols);

  // The terminal's pen and cursor are taken as unknown at the start of each
  // flush: someone else may have written in between.
  int attr = -1;
  int at_row = 0, at_col = 0;  // 0: position unknown
  bool hidden_now = false;     // the cursor was hidden in this flush

  auto hide = [&] {
    if (hidden_now) return;
    out += kHideCursor;
    hidden_now = true;
    cursor_visible_ = false;
  };

  if (erase) {
    hide();
    append_sgr(out, 0x07);
    out += "\x1b[H\x1b[2J";
    attr = 0x07;
    at_row = at_col = 1;
  }

  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = f.at(r, c);
      if (!all && cell == shown_.at(r, c)) continue;
      if (cursor_visible_) hide();
      if (at_row != r || at_col != c) append_cup(out, r, c);
      if (cell.attr != attr) {
        append_sgr(out, cell.attr);
        attr = cell.attr;
      }
      out += cp437_utf8(cell.ch);
      // The last column leaves the terminal about to wrap: place the next
      // cell explicitly, so nothing ever wraps or scrolls.
      at_row = r;
      at_col = (c == cols || c == kCols) ? 0 : c + 1;
    }
  }
  bool painted = !out.empty();

  const bool cursor_fits = f.row <= rows && f.col <= cols;
  if (finishing) {
    out += "\x1b[0m";
    append_cup(out, std::min(f.row, std::max(rows, 1)), std::min(f.col, std::max(cols, 1)));
    out += kShowCursor;
    cursor_visible_ = true;
    cursor_row_ = f.row;
    cursor_col_ = f.col;
  } else if (f.cursor_shown && cursor_fits) {
    if (painted || !cursor_visible_ || cursor_row_ != f.row || cursor_col_ != f.col) {
      append_cup(out, f.row, f.col);
      out += kShowCursor;
      cursor_visible_ = true;
      cursor_row_ = f.row;
      cursor_col_ = f.col;
    }
  } else {
    if (cursor_visible_ || (painted && !hidden_now)) hide();
    // A hidden cursor still rests on its cell, never about to wrap: text
    // that others write (a fault's message, the shell after a crash) then
    // starts there instead of scrolling the page.
    if (painted) append_cup(out, std::min(f.row, std::max(rows, 1)), std::min(f.col, std::max(cols, 1)));
  }

  shown_ = f;
  known_ = true;
  erased_ = true;
  erase_next_ = false;
  sized_ = true;
  last_size_ = size;
  return out;
}

void ReferenceRenderer::flush(const Frame& f, TtyIo& tty) {
  if (tty.take_resize()) erase_next_ = true;
  std::string out = paint(f, tty.size(), false);
  if (!out.empty()) tty.write(out);
}

void ReferenceRenderer::finish(const Frame& f, TtyIo& tty) {
  if (tty.take_resize()) erase_next_ = true;
  tty.write(paint(f, tty.size(), true));
}

void ReferenceRenderer::adopt(const Frame& f) {
  shown_ = f;
  known_ = true;
  erased_ = true;
  erase_next_ = false;
  sized_ = false;
  cursor_visible_ = f.cursor_shown;
  cursor_row_ = f.row;
  cursor_col_ = f.col;
}

std::string ReferenceRenderer::render(const Frame& f, TermSize size) {
  ReferenceRenderer copy = *this;
  return copy.paint(f, size, false);
}

}  // namespace corvelle::testing
