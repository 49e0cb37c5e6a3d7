/*
 * Draws the error box row by row on the screen and marks the causes that apply, or overwrites the
 * same area with blanks. What stood under the box is not saved, so blanking does not bring it
 * back.
 */
#include "datapath/recovery_box.hpp"

#include <array>
#include <string>
#include <string_view>

#include "console/error_numbers.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "platform/dosfs/dos_codes.hpp"
#include "platform/text/glyphs.hpp"

namespace corvelle {

namespace {

constexpr int kTop = 9;
constexpr int kLeft = 6;

constexpr std::array<std::string_view, 9> kBox = {
    "┌─────────────────────────────────┐",
    "│      ONE OF THE FOLLOWING       │",
    "│      ERRORS HAS OCCURRED!       │",
    "├─────────────────────────────────┤",
    "│   Path/Access error.            │",
    "│   Missing one or all data files.│",
    "├─────────────────────────────────┤",
    "│ [ENTER] try again   [ESC]  Exit │",
    "└─────────────────────────────────┘"};

void print_at(Runtime& rt, int row, int col, std::string_view cp437) {
  set_cursor(rt, row, col);
  select_output(rt, -1);
  print_text(rt, cp437);
  print_char(rt, 13);
}

}  // namespace

void draw_recovery_box(Runtime& rt, const DataLocation& loc) {
  for (int i = 0; i < 9; ++i) print_at(rt, kTop + i, kLeft, cp437_from_utf8(kBox[i]));
  // Row 13 is kTop + 4, the path line, and column 8 is kLeft + 2, a blank inside the frame. The
  // marks come after the rows, which would overwrite them.
  if (loc.probe_code == dos::path_not_found) print_at(rt, 13, 8, "*");
  if (rt.err.last == err::file_not_found) print_at(rt, 14, 8, "*");
}

void blank_recovery_box(Runtime& rt) {
  // 35 is a box row's width in characters, not its UTF-8 byte count.
  for (int i = 0; i < 9; ++i) print_at(rt, kTop + i, kLeft, std::string(35, ' '));
}

}  // namespace corvelle
