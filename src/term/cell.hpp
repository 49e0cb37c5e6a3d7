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

// What the terminal should show: the cells, and the cursor (row and column
// counted from 1) with its visibility.
struct Frame {
  std::array<Cell, kRows * kCols> cells{};
  int row = 1;
  int col = 1;
  bool cursor_shown = false;

  Cell& at(int r, int c) { return cells[(r - 1) * kCols + (c - 1)]; }
  const Cell& at(int r, int c) const { return cells[(r - 1) * kCols + (c - 1)]; }
  bool operator==(const Frame&) const = default;
};

}  // namespace corvelle
