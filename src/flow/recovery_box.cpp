#include "flow/recovery_box.hpp"

#include <array>
#include <string>
#include <string_view>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "flow/key_wait.hpp"
#include "flow/pages.hpp"
#include "dos/dos_codes.hpp"
#include "text/glyphs.hpp"

namespace corvelle {

namespace {

// UTF-8 of the glyphs, turned into code page 437 by the compiler.
constexpr std::array<std::string_view, 9> kBoxUtf8 = {
    "┌─────────────────────────────────┐", "│      ONE OF THE FOLLOWING       │",
    "│      ERRORS HAS OCCURRED!       │", "├─────────────────────────────────┤",
    "│   Path/Access error.            │", "│   Missing one or all data files.│",
    "├─────────────────────────────────┤", "│ [ENTER] try again   [ESC]  Exit │",
    "└─────────────────────────────────┘"};

constexpr int kBoxWidth = 35;  // characters in each row
using BoxRow = Cp437Text<kBoxWidth>;
constexpr std::array<BoxRow, kBoxUtf8.size()> box_rows() {
  std::array<BoxRow, kBoxUtf8.size()> out{};
  for (std::size_t i = 0; i < kBoxUtf8.size(); ++i) out[i] = cp437_text<kBoxWidth>(kBoxUtf8[i]);
  return out;
}
constexpr std::array<BoxRow, kBoxUtf8.size()> kBox = box_rows();

constexpr int kTop = 9;
constexpr int kLeft = 6;
constexpr int kBoxRows = static_cast<int>(kBox.size());
// Each mark stands in the blank run before the text of its row.
constexpr int kPathMarkRow = kTop + 4;
constexpr int kMissingFilesMarkRow = kTop + 5;
constexpr int kMarkColumn = kLeft + 2;

void print_at(Runtime& rt, int row, int col, std::string_view cp437) {
  set_cursor(rt, row, col);
  select_output(rt.files, -1);
  print_text(rt, cp437);
  print_char(rt, 13);
}

void draw(Runtime& rt, const DataLocation& loc) {
  for (int i = 0; i < kBoxRows; ++i) print_at(rt, kTop + i, kLeft, kBox[i].view());
  if (loc.probe_code == dos::path_not_found) print_at(rt, kPathMarkRow, kMarkColumn, "*");
  if (last_error(rt.err) == err::file_not_found) print_at(rt, kMissingFilesMarkRow, kMarkColumn, "*");
}

void withdraw(Runtime& rt) {
  for (int i = 0; i < kBoxRows; ++i) print_at(rt, kTop + i, kLeft, std::string(kBoxWidth, ' '));
  redraw_data_path_row(rt);
}

}  // namespace

void recovery_box(Runtime& rt, const DataLocation& loc) {
  draw(rt, loc);
  key_wait(rt);
  withdraw(rt);
  // Ends the handling of a trapped error; on the path route nothing is
  // being handled and this changes nothing.
  resume(rt.err);
}

}  // namespace corvelle
