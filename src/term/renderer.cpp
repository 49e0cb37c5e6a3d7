#include "term/renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/glyphs.hpp"

namespace corvelle {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kEraseDisplay = "\x1b[H\x1b[2J";
constexpr std::string_view kResetPen = "\x1b[0m";

// Codes 0 and 32 both show a blank.
bool looks_same(const Cell& a, const Cell& b) {
  if (a.attr != b.attr) return false;
  return a.ch == b.ch || ((a.ch == 0 || a.ch == 32) && (b.ch == 0 || b.ch == 32));
}

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

bool same_cursor(const Frame& a, const Frame& b) {
  return a.row == b.row && a.col == b.col && a.cursor_shown == b.cursor_shown;
}

bool marked(std::uint32_t rows, int r) { return (rows >> (r - 1)) & 1u; }

int linear(int row, int col) { return (row - 1) * kCols + col; }

// The glyphs of a run of cells, gathered and appended together: a page is
// mostly such runs, and one append per glyph was most of a flush's time.
class GlyphRun {
 public:
  void add(std::uint8_t code, std::string& out) {
    if (size_ + 4 > bytes_.size()) put_into(out);
    const utf8::Encoded& g = glyph_table::kUtf8[code];
    std::memcpy(bytes_.data() + size_, g.bytes.data(), g.bytes.size());  // all four, then the length
    size_ += g.size;
  }
  void put_into(std::string& out) {
    out.append(bytes_.data(), size_);
    size_ = 0;
  }

 private:
  std::array<char, 512> bytes_;
  std::size_t size_ = 0;
};

// Rewriting more cells than this is never cheaper than a cursor move.
constexpr int kRewriteReach = 6;

std::size_t decimal_digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// CSI n b: the glyph just written, n more times.
void append_repeat(std::string& out, int n) {
  out += "\x1b[";
  out += std::to_string(n);
  out += 'b';
}

}  // namespace

void Renderer::forget_terminal() {
  settled_ = false;
  visible_ = -1;
  pen_ = kUnknownPen;
  cursor_ = TermCursor{};
}

const std::string& Renderer::paint(const Frame& f, TermSize size, bool finishing) {
  std::string& out = out_;
  out.clear();
  bool resized = sized_ && (size.rows != last_size_.rows || size.cols != last_size_.cols);
  bool erase = !erased_ || resized || erase_next_;
  // The rows that may differ from what the terminal shows: those f has
  // marked, while f is the frame shown_ was brought level with.
  const std::uint32_t look = (erase || !known_ || &f != synced_) ? kEveryRow : f.changed_rows;
  const int rows = std::clamp(size.rows, 0, kRows);
  const int cols = std::clamp(size.cols, 0, kCols);
  const bool cursor_fits = f.row <= rows && f.col <= cols;
  const int rest_row = std::min(f.row, std::max(rows, 1));
  const int rest_col = std::min(f.col, std::max(cols, 1));

  auto hide = [&] {
    if (visible_ == 0) return;
    out += kHideCursor;
    visible_ = 0;
  };

  bool every_cell = !known_;
  if (erase) {
    forget_terminal();
    hide();
    append_pen_change(out, pen_, kEraseAttr);
    pen_ = kEraseAttr;
    out += kEraseDisplay;
    cursor_ = TermCursor{1, 1, false};
    // Where the erase leaves blanks in its colours they need no writing;
    // elsewhere it leaves the terminal's own colours, and every cell is
    // written.
    every_cell = !erase_in_colour_;
    shown_.cells.fill(Cell{32, kEraseAttr});
  }

  // Rows with a change, among the marked ones (an echoed key marks one),
  // and the columns from the first cell that differs to the last: nothing
  // outside them is looked at again.
  const Frame& was = shown_;
  std::array<bool, kRows + 1> row_changed{};
  std::array<int, kRows + 1> from{}, to{};
  bool any_row = false;
  for (int r = 1; r <= rows; ++r) {
    if (!marked(look, r)) continue;
    const Cell* now = &f.at(r, 1);
    const Cell* before = &was.at(r, 1);
    int lo = 1, hi = cols;
    if (!every_cell) {
      while (lo <= cols && now[lo - 1] == before[lo - 1]) ++lo;
      while (hi >= lo && now[hi - 1] == before[hi - 1]) --hi;
    }
    row_changed[r] = lo <= hi;
    from[r] = lo;
    to[r] = hi;
    any_row = any_row || row_changed[r];
  }
  // The program flushes before every file operation: a frame the terminal
  // already shows, cursor included, costs the look at its marked rows.
  if (settled_ && !erase && !finishing && !any_row && same_cursor(f, shown_)) return out;
  auto changed = [&](int r, int c) { return every_cell || !looks_same(f.at(r, c), was.at(r, c)); };

  // An edit at a shown cursor (typed keys, Backspace) changes only the cells
  // between where the cursor stands and where it goes: the cursor stays on
  // while they are written. Anything else is painted with it hidden.
  // Where the cursor cannot stay on anyway, the first changed cell settles it.
  const bool may_stay_on = !finishing && visible_ == 1 && f.cursor_shown && cursor_fits;
  bool any = false;
  bool within_edit = cursor_.known() && !cursor_.wrap_pending;
  const int edit_from = std::min(linear(cursor_.row, cursor_.col), linear(f.row, f.col));
  const int edit_to = std::max(linear(cursor_.row, cursor_.col), linear(f.row, f.col));
  for (int r = 1; r <= rows && (may_stay_on || !any); ++r) {
    if (!row_changed[r]) continue;
    for (int c = from[r]; c <= to[r]; ++c) {
      if (!changed(r, c)) continue;
      any = true;
      if (!may_stay_on) break;
      int p = linear(r, c);
      if (p < edit_from || p > edit_to) within_edit = false;
    }
  }
  bool cursor_stays_on = may_stay_on && within_edit;
  if (any && !cursor_stays_on) hide();

  GlyphRun glyphs;
  for (int r = 1; r <= rows; ++r) {
    if (!row_changed[r]) continue;
    const Cell* row = &f.at(r, 1);
    for (int c = from[r]; c <= to[r]; ++c) {
      if (!changed(r, c)) continue;
      const Cell& cell = row[c - 1];
      // A run of changed cells needs no move between them.
      if (!cursor_.at(r, c)) {
        // The cells just before this one are right on the terminal already;
        // those in the current pen may be written again instead of a move.
        Rewrite rewrite{0, row};
        for (int k = c - 1; k >= 1 && k >= c - kRewriteReach && static_cast<int>(row[k - 1].attr) == pen_;
             --k)
          rewrite.from_col = k;
        glyphs.put_into(out);
        append_move(out, cursor_, r, c, rewrite);
      }
      if (cell.attr != pen_) {
        glyphs.put_into(out);
        append_pen_change(out, pen_, cell.attr);
        pen_ = cell.attr;
      }
      glyphs.add(cell.ch, out);
      if (repeat_) {
        // The same glyph in the same pen to the right, up to the last of
        // them that changes: repeated when CSI n b is shorter than writing them.
        int last = c;
        for (int k = c + 1; k <= to[r] && looks_same(row[k - 1], cell); ++k)
          if (changed(r, k)) last = k;
        const int n = last - c;
        if (n > 0 && 3 + decimal_digits(n) < static_cast<std::size_t>(n) * glyph_table::kUtf8[cell.ch].size) {
          glyphs.put_into(out);
          append_repeat(out, n);
          c = last;
        }
      }
      // In the terminal's last column the cursor waits to wrap; it is moved
      // explicitly from there, so nothing ever wraps or scrolls.
      cursor_ = c == size.cols ? TermCursor{r, c, true} : TermCursor{r, c + 1, false};
    }
  }

  glyphs.put_into(out);

  if (finishing) {
    out += kResetPen;
    pen_ = kUnknownPen;
    append_address(out, rest_row, rest_col);
    out += kShowCursor;
    visible_ = 1;
    cursor_ = TermCursor{rest_row, rest_col, false};
  } else if (f.cursor_shown && cursor_fits) {
    append_move(out, cursor_, f.row, f.col);
    cursor_ = TermCursor{f.row, f.col, false};
    if (visible_ != 1) {
      out += kShowCursor;
      visible_ = 1;
    }
  } else {
    hide();
    // A hidden cursor still rests on its cell, never about to wrap: text
    // that others write (a fault's message, the shell after a crash) then
    // starts there instead of scrolling the page.
    if (any) {
      append_move(out, cursor_, rest_row, rest_col);
      cursor_ = TermCursor{rest_row, rest_col, false};
    }
  }

  // Level with f: its marked rows copied, the others are the same already.
  for (int r = 1; r <= kRows; ++r)
    if (marked(look, r)) std::memcpy(&shown_.at(r, 1), &f.at(r, 1), sizeof(Cell) * kCols);
  shown_.row = f.row;
  shown_.col = f.col;
  shown_.cursor_shown = f.cursor_shown;
  known_ = true;
  settled_ = rows == kRows && cols == kCols;  // a smaller window shows only part of it
  erased_ = true;
  erase_next_ = false;
  sized_ = true;
  last_size_ = size;
  return out;
}

void Renderer::flush(Frame& f, TtyIo& tty) {
  const bool resized = tty.take_resize();
  if (resized) erase_next_ = true;
  // A frame the whole terminal already shows, with nothing marked, costs
  // nothing more.
  if (!erase_next_ && settled_ && &f == synced_ && f.changed_rows == 0 && same_cursor(f, shown_)) return;
  // The window's size is asked where it may have changed: at the first
  // flush, and after the terminal said so. The kernel tells the terminal's
  // foreground process group of every change (SIGWINCH), and a run that was
  // stopped meanwhile hears of it at its return (SIGCONT): both set resized.
  const TermSize size = resized || !sized_ ? tty.size() : last_size_;
  if (notice_.shown_instead(tty, size, resized, erase_in_colour_)) {
    erase_next_ = true;  // once it fits, the whole screen is painted again
    sized_ = true;
    last_size_ = size;
    return;
  }
  const std::string& out = paint(f, size, false);
  synced_ = &f;
  f.changed_rows = 0;
  if (!out.empty()) tty.write(out);
}

void Renderer::finish(Frame& f, TtyIo& tty) {
  if (tty.take_resize()) erase_next_ = true;
  const std::string& out = paint(f, tty.size(), true);
  synced_ = &f;
  f.changed_rows = 0;
  tty.write(out);
}

void Renderer::adopt(const Frame& f) {
  shown_ = f;
  synced_ = &f;
  known_ = true;
  erased_ = true;
  erase_next_ = false;
  sized_ = false;
  // The previous module left the cursor as the frame says; where it stands
  // and the pen are its own business.
  forget_terminal();
  visible_ = f.cursor_shown ? 1 : 0;
}

void Renderer::invalidate() {
  known_ = false;
  forget_terminal();
}

std::string Renderer::render(const Frame& f, TermSize size) {
  Renderer copy = *this;
  return copy.paint(f, size, false);  // f's marks are left as they are
}

}  // namespace corvelle
