#include "fewest_bytes.hpp"

#include <algorithm>
#include <string>

namespace bench {

namespace {

constexpr std::size_t kHide = 6, kShow = 6;          // ?25l, ?25h
constexpr std::size_t kEraseFirst = kHide + 10 + 7;  // hide, 0;37;40, home and erase

std::size_t digits(int n) { return std::to_string(n).size(); }
std::size_t csi_count(int n) { return 3 + (n == 1 ? 0 : digits(n)); }  // CSI [n] C/D/A/B
std::size_t csi_n(int n) { return 3 + digits(n); }                     // CSI n G/d
std::size_t address(int r, int c) {
  if (r == 1 && c == 1) return 3;
  return 3 + digits(r) + (c == 1 ? 0 : 1 + digits(c));
}

bool blank(const ShownCell& c) { return c.glyph.empty() || c.glyph == " "; }
bool same(const ShownCell& a, const ShownCell& b) {
  return a.attr == b.attr && (a.glyph == b.glyph || (blank(a) && blank(b)));
}
std::size_t glyph_bytes(const ShownCell& c) { return c.glyph.empty() ? 1 : c.glyph.size(); }

std::size_t sgr(int from, int to) {
  if (from == to) return 0;
  auto fg = [](int a) { return ((a & 8) ? 90 : 30) + (a & 7); };  // the field's length is all that counts
  auto bg = [](int a) { return 40 + ((a >> 4) & 7); };
  std::size_t whole = 1 + ((to & 0x80) ? 2 : 0) + 1 + digits(fg(to)) + 1 + digits(bg(to));
  if (from < 0) return 3 + whole;
  std::size_t step = 0, fields = 0;
  if ((from & 0x80) != (to & 0x80)) step += (to & 0x80) ? 1 : 2, ++fields;
  if ((from & 0x0F) != (to & 0x0F)) step += 2, ++fields;
  if ((from & 0x70) != (to & 0x70)) step += 2, ++fields;
  step += fields - 1;
  return 3 + std::min(whole, step);
}

struct Cursor {
  int row = 1, col = 1;
  bool wrap_pending = false;
};

// The cheapest way along row r from column `from` to `to`; `right(k)` says
// cell k may be written again in the current pen.
template <class Right, class Bytes>
std::size_t along(int from, int to, Right right, Bytes bytes) {
  if (from == to) return 0;
  std::size_t best = csi_n(to);
  if (to > from) {
    best = std::min(best, csi_count(to - from));
    std::size_t write = 0;
    bool ok = true;
    for (int k = from; k < to && ok; ++k) {
      ok = right(k);
      write += bytes(k);
    }
    if (ok) best = std::min(best, write);
  } else {
    best = std::min({best, static_cast<std::size_t>(from - to), csi_count(from - to)});
  }
  return best;
}

std::size_t down_or_up(int from, int to) {
  if (from == to) return 0;
  std::size_t best = csi_n(to);
  if (to > from) return std::min({best, static_cast<std::size_t>(to - from), csi_count(to - from)});
  return std::min(best, csi_count(from - to));
}

}  // namespace

std::size_t fewest_bytes(const Shown& after, const Shown* before, bool rep) {
  Shown blank_screen;
  blank_screen.cells.assign(25 * 80, ShownCell{"", 0x07});
  const Shown& was = before ? *before : blank_screen;
  std::size_t total = before ? 0 : kEraseFirst;
  int pen = before ? before->pen : 0x07;
  // After an erase the cursor is home and hidden; after a page, where that
  // page left it, in the colours that page left.
  Cursor at;
  bool hidden = true;
  if (before) {
    at = Cursor{before->row, before->col, false};
    hidden = !before->cursor_visible;
  }

  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const ShownCell& want = after.at(r, c);
      if (same(want, was.at(r, c))) continue;
      if (!hidden && !(at.row == r && at.col == c)) {
        total += kHide;
        hidden = true;
      }
      auto right = [&](int k) { return after.at(r, k).attr == pen; };  // cells before c are right by now
      auto bytes = [&](int k) { return glyph_bytes(after.at(r, k)); };
      std::size_t move = address(r, c);
      if (at.row == r && at.col == c && !at.wrap_pending) {
        move = 0;
      } else {
        if (!at.wrap_pending)
          move = std::min(move, down_or_up(at.row, r) + along(at.col, c, right, bytes));
        else if (at.row == r)
          move = std::min(move, csi_n(c));
        move = std::min(move, 1 + down_or_up(at.row, r) + along(1, c, right, bytes));
      }
      total += move;
      total += sgr(pen, want.attr);
      pen = want.attr;
      total += glyph_bytes(want);
      // The same glyph in the same pen to the right, up to the last of them
      // that must change: repeated when CSI n b is shorter than the glyphs.
      int last = c;
      if (rep) {
        for (int k = c + 1; k <= 80 && same(after.at(r, k), want); ++k)
          if (!same(want, was.at(r, k))) last = k;
      }
      int n = last - c;
      if (n > 0 && 3 + digits(n) < static_cast<std::size_t>(n) * glyph_bytes(want)) {
        total += 3 + digits(n);
        c = last;
      }
      at = c == 80 ? Cursor{r, c, true} : Cursor{r, c + 1, false};
    }
  }
  if (after.cursor_visible) {
    if (!(at.row == after.row && at.col == after.col && !at.wrap_pending))
      total += address(after.row, after.col);
    if (hidden) total += kShow;
  }
  return total;
}

}  // namespace bench
