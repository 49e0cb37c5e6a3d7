#include "platform/term/renderer_moves.hpp"

#include <cstddef>
#include <string_view>

#include "platform/text/glyphs.hpp"

namespace corvelle {

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) as
// ANSI colour numbers.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int fg_field(std::uint8_t attr) { return ((attr & 0x08) ? 90 : 30) + kAnsi[attr & 7]; }
int bg_field(std::uint8_t attr) { return 40 + kAnsi[(attr >> 4) & 7]; }
bool blinks(std::uint8_t attr) { return (attr & 0x80) != 0; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

// CSI n <final>, with n left out where it is 1.
void append_csi_count(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) append_number(out, n);
  out += final;
}

void append_csi(std::string& out, int n, char final) {
  out += "\x1b[";
  append_number(out, n);
  out += final;
}

void keep_shorter(std::string& best, const std::string& candidate) {
  if (candidate.size() < best.size()) best = candidate;
}

// From column `from` to `to` on the same row. `absolute_only`: the cursor
// waits to wrap, so only the column address is trusted.
std::string horizontal(int from, int to, const Rewrite& rewrite, bool absolute_only) {
  std::string best;
  append_csi(best, to, 'G');
  if (absolute_only) return best;
  if (from == to) return {};
  std::string c;
  if (to > from) {
    append_csi_count(c, to - from, 'C');
    keep_shorter(best, c);
    if (rewrite.row && rewrite.from_col > 0 && rewrite.from_col <= from) {
      std::string cells;
      for (int k = from; k < to && cells.size() < best.size(); ++k) cells += cp437_utf8(rewrite.row[k - 1].ch);
      keep_shorter(best, cells);
    }
  } else {
    if (static_cast<std::size_t>(from - to) < best.size()) keep_shorter(best, std::string(static_cast<std::size_t>(from - to), '\b'));
    c.clear();
    append_csi_count(c, from - to, 'D');
    keep_shorter(best, c);
  }
  return best;
}

// From row `from` to `to`, the column kept.
std::string vertical(int from, int to) {
  if (from == to) return {};
  std::string best;
  append_csi(best, to, 'd');
  std::string c;
  if (to > from) {
    if (static_cast<std::size_t>(to - from) < best.size()) best = std::string(static_cast<std::size_t>(to - from), '\n');
    append_csi_count(c, to - from, 'B');
  } else {
    append_csi_count(c, from - to, 'A');
  }
  keep_shorter(best, c);
  return best;
}

// The full address with its defaults left out (row 1 column 1, column 1).
std::string short_address(int row, int col) {
  std::string a = "\x1b[";
  if (row != 1 || col != 1) append_number(a, row);
  if (col != 1) {
    a += ';';
    append_number(a, col);
  }
  a += 'H';
  return a;
}

}  // namespace

void append_address(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
}

void append_move(std::string& out, const TermCursor& from, int row, int col, const Rewrite& rewrite) {
  if (from.at(row, col)) return;
  std::string best = short_address(row, col);
  if (from.known()) {
    // From where it stands (a column address in its row only, if it waits
    // to wrap)...
    if (!from.wrap_pending || from.row == row)
      keep_shorter(best, vertical(from.row, row) + horizontal(from.col, col, rewrite, from.wrap_pending));
    // ...or from the start of its row.
    std::string from_start(1, '\r');
    from_start += vertical(from.row, row);
    from_start += horizontal(1, col, rewrite, false);
    keep_shorter(best, from_start);
  }
  out += best;
}

void append_pen_change(std::string& out, int from, std::uint8_t to) {
  if (from == to) return;
  std::string whole = "0";
  if (blinks(to)) whole += ";5";
  whole += ';' + std::to_string(fg_field(to)) + ';' + std::to_string(bg_field(to));

  std::string fields = whole;
  if (from != kUnknownPen) {
    auto was = static_cast<std::uint8_t>(from);
    std::string step;
    auto add = [&step](std::string_view f) {
      if (!step.empty()) step += ';';
      step += f;
    };
    if (blinks(was) != blinks(to)) add(blinks(to) ? "5" : "25");
    if (fg_field(was) != fg_field(to)) add(std::to_string(fg_field(to)));
    if (bg_field(was) != bg_field(to)) add(std::to_string(bg_field(to)));
    if (step.size() <= whole.size()) fields = step;
  }
  out += "\x1b[";
  out += fields;
  out += 'm';
}

}  // namespace corvelle
