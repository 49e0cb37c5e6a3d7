#pragma once
// The PC's text screen as cells: what the console draws and the renderer shows.
#include <array>
#include <cstdint>

namespace corvelle {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  std::uint8_t ch = 32;
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Every row's mark (bit r - 1 for row r).
constexpr std::uint32_t kEveryRow = (1u << kRows) - 1;

// What the terminal should show: the cells, and the cursor (row and column
// counted from 1) with its visibility.
struct Frame {
  std::array<Cell, kRows * kCols> cells{};
  int row = 1;
  int col = 1;
  bool cursor_shown = false;
  // The rows whose cells may have changed since the renderer last showed
  // this frame: a cell written through at() marks its row, so that a flush
  // looks at those rows alone. A new frame, or one assigned whole, has every
  // row marked; code that writes `cells` directly marks what it wrote.
  std::uint32_t changed_rows = kEveryRow;

  Frame() = default;
  Frame(const Frame& o) : cells(o.cells), row(o.row), col(o.col), cursor_shown(o.cursor_shown) {}
  Frame& operator=(const Frame& o) {
    cells = o.cells;
    row = o.row;
    col = o.col;
    cursor_shown = o.cursor_shown;
    changed_rows = kEveryRow;
    return *this;
  }

  Cell& at(int r, int c) {
    changed_rows |= 1u << (r - 1);
    return cells[(r - 1) * kCols + (c - 1)];
  }
  const Cell& at(int r, int c) const { return cells[(r - 1) * kCols + (c - 1)]; }
  void mark_all() { changed_rows = kEveryRow; }
  // The same cells and cursor, whatever the marks.
  bool operator==(const Frame& o) const {
    return cells == o.cells && row == o.row && col == o.col && cursor_shown == o.cursor_shown;
  }
};

}  // namespace corvelle
