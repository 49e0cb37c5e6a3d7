#include "term/renderer_moves.hpp"

#include <cstddef>
#include <string_view>

#include "text/glyphs.hpp"

namespace corvelle {

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) as
// ANSI colour numbers.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int fg_field(std::uint8_t attr) { return ((attr & 0x08) ? 90 : 30) + kAnsi[attr & 7]; }
int bg_field(std::uint8_t attr) { return 40 + kAnsi[(attr >> 4) & 7]; }
bool blinks(std::uint8_t attr) { return (attr & 0x80) != 0; }

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

void append_number(std::string& out, int n) {
  if (n >= 100) out += static_cast<char>('0' + n / 100);
  if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// CSI n <final>, with n left out where it is 1 (cursor forward, back, up,
// down); and with n always written (column and row address).
int csi_count_cost(int n) { return 3 + (n == 1 ? 0 : digits(n)); }
int csi_cost(int n) { return 3 + digits(n); }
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

// The full address with its defaults left out (row 1 column 1, column 1).
int address_cost(int row, int col) {
  if (row == 1 && col == 1) return 3;
  return 3 + digits(row) + (col == 1 ? 0 : 1 + digits(col));
}
void append_short_address(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row != 1 || col != 1) append_number(out, row);
  if (col != 1) {
    out += ';';
    append_number(out, col);
  }
  out += 'H';
}

// A way along a row or a column, chosen by its cost before anything is
// written.
enum class Step {
  none,
  column_address,
  forward,
  back_spaces,
  back,
  rewrite,
  row_address,
  line_feeds,
  down,
  up
};
struct Way {
  Step step = Step::none;
  int cost = 0;
};

void consider(Way& best, Step step, int cost) {
  if (cost < best.cost) best = Way{step, cost};
}

// From column `from` to `to` on the same row. `absolute_only`: the cursor
// waits to wrap, so only the column address is trusted.
Way horizontal(int from, int to, const Rewrite& rewrite, bool absolute_only) {
  Way best{Step::column_address, csi_cost(to)};
  if (absolute_only) return best;
  if (from == to) return Way{};
  if (to > from) {
    consider(best, Step::forward, csi_count_cost(to - from));
    if (rewrite.row && rewrite.from_col > 0 && rewrite.from_col <= from) {
      int bytes = 0;
      for (int k = from; k < to && bytes < best.cost; ++k)
        bytes += static_cast<int>(cp437_utf8(rewrite.row[k - 1].ch).size());
      consider(best, Step::rewrite, bytes);
    }
  } else {
    consider(best, Step::back_spaces, from - to);
    consider(best, Step::back, csi_count_cost(from - to));
  }
  return best;
}

// From row `from` to `to`, the column kept.
Way vertical(int from, int to) {
  if (from == to) return Way{};
  Way best{Step::row_address, csi_cost(to)};
  if (to > from) {
    consider(best, Step::line_feeds, to - from);
    consider(best, Step::down, csi_count_cost(to - from));
  } else {
    consider(best, Step::up, csi_count_cost(from - to));
  }
  return best;
}

void append_step(std::string& out, Way way, int from, int to, const Rewrite& rewrite) {
  switch (way.step) {
    case Step::none:
      break;
    case Step::column_address:
      append_csi(out, to, 'G');
      break;
    case Step::forward:
      append_csi_count(out, to - from, 'C');
      break;
    case Step::back_spaces:
      out.append(static_cast<std::size_t>(from - to), '\b');
      break;
    case Step::back:
      append_csi_count(out, from - to, 'D');
      break;
    case Step::rewrite:
      for (int k = from; k < to; ++k) out += cp437_utf8(rewrite.row[k - 1].ch);
      break;
    case Step::row_address:
      append_csi(out, to, 'd');
      break;
    case Step::line_feeds:
      out.append(static_cast<std::size_t>(to - from), '\n');
      break;
    case Step::down:
      append_csi_count(out, to - from, 'B');
      break;
    case Step::up:
      append_csi_count(out, from - to, 'A');
      break;
  }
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
  enum class Route { address, from_here, from_line_start } route = Route::address;
  int best = address_cost(row, col);
  Way down{}, along{}, start_down{}, start_along{};
  if (from.known()) {
    // From where it stands (a column address in its row only, if it waits
    // to wrap)...
    if (!from.wrap_pending || from.row == row) {
      down = vertical(from.row, row);
      along = horizontal(from.col, col, rewrite, from.wrap_pending);
      if (down.cost + along.cost < best) {
        best = down.cost + along.cost;
        route = Route::from_here;
      }
    }
    // ...or from the start of its row.
    start_down = vertical(from.row, row);
    start_along = horizontal(1, col, rewrite, false);
    if (1 + start_down.cost + start_along.cost < best) route = Route::from_line_start;
  }
  switch (route) {
    case Route::address:
      append_short_address(out, row, col);
      break;
    case Route::from_here:
      append_step(out, down, from.row, row, rewrite);
      append_step(out, along, from.col, col, rewrite);
      break;
    case Route::from_line_start:
      out += '\r';
      append_step(out, start_down, from.row, row, rewrite);
      append_step(out, start_along, 1, col, rewrite);
      break;
  }
}

void append_pen_change(std::string& out, int from, std::uint8_t to) {
  if (from == to) return;
  // Every colour field is two digits: the whole form is "0[;5];fg;bg".
  const int whole = 1 + (blinks(to) ? 2 : 0) + 3 + 3;
  bool blink_step = false, fg_step = false, bg_step = false;
  int step = -1;  // the length of the fields that change only
  if (from != kUnknownPen) {
    auto was = static_cast<std::uint8_t>(from);
    blink_step = blinks(was) != blinks(to);
    fg_step = fg_field(was) != fg_field(to);
    bg_step = bg_field(was) != bg_field(to);
    int fields = blink_step + fg_step + bg_step;
    step = (blink_step ? (blinks(to) ? 1 : 2) : 0) + 2 * (fg_step + bg_step) + (fields - 1);
  }
  out += "\x1b[";
  if (step >= 0 && step <= whole) {
    bool first = true;
    auto field = [&](int n) {
      if (!first) out += ';';
      first = false;
      append_number(out, n);
    };
    if (blink_step) field(blinks(to) ? 5 : 25);
    if (fg_step) field(fg_field(to));
    if (bg_step) field(bg_field(to));
  } else {
    out += '0';
    if (blinks(to)) out += ";5";
    out += ';';
    append_number(out, fg_field(to));
    out += ';';
    append_number(out, bg_field(to));
  }
  out += 'm';
}

}  // namespace corvelle
