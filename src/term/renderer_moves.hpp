#pragma once
// The terminal's cursor and pen as the renderer knows them, and the fewest
// bytes that change them: the cheapest of CR, LF, cursor forward and back,
// column, row and full address, or rewriting the cells in between.
#include <cstdint>
#include <string>

#include "term/cell.hpp"

namespace corvelle {

// Where the terminal's cursor stands. After a glyph in the terminal's last
// column it waits there to wrap; from that state only an absolute column
// (CR, column address, full address) is trusted to move it.
struct TermCursor {
  int row = 0;  // 0: unknown (someone else may have moved it)
  int col = 0;
  bool wrap_pending = false;

  bool known() const { return row > 0; }
  bool at(int r, int c) const { return known() && !wrap_pending && row == r && col == c; }
};

// The pen (the attribute the next glyph is written in); -1 when unknown.
constexpr int kUnknownPen = -1;

// Cells of the target row that may be written again instead of moving over
// them: columns from_col up to the target are already right on the terminal
// and in the current pen. from_col 0: none may.
struct Rewrite {
  int from_col = 0;
  const Cell* row = nullptr;  // the target row's cells, column 1 first
};

// Appends the fewest bytes that bring the cursor from `from` to row, col.
// Line feeds are used only downwards, so the screen never scrolls.
void append_move(std::string& out, const TermCursor& from, int row, int col, const Rewrite& rewrite = {});

// The full address, both numbers written (ends, where nothing is assumed
// about the cursor or the terminal's defaults).
void append_address(std::string& out, int row, int col);

// Appends the fewest SGR fields that take the pen from `from` (kUnknownPen:
// anything) to DOS attribute `to`; nothing when it is there already.
void append_pen_change(std::string& out, int from, std::uint8_t to);

}  // namespace corvelle
