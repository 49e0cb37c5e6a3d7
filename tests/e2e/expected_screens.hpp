#pragma once
// Whole screens as the player must see them: the three pages, the WAIT indicator and the
// recovery box laid over them, built from the independent rows of expected_pages.hpp.
#include <array>
#include <string>
#include <string_view>

#include "pty_session.hpp"

namespace corvelle::e2e::expected {

int glyph_count(std::string_view utf8);
// The row with blanks after it up to `width` glyphs.
std::string padded(std::string_view row, int width = 80);

// Rows 1-24 of a page, each as written from column 1 (row 25 is blank on every page).
using Page = std::array<std::string, 24>;
Page title_page();
Page data_path_page();
Page endorsement_page();

// Rows 1-25, each exactly 80 glyphs.
using Screen = std::array<std::string, 25>;
Screen screen_of(const Page& page);
Screen blank_screen();
// `text` written over the screen from (row, col), glyph for glyph, cut at column 80.
void put(Screen& screen, int row, int col, std::string_view text);

// The endorsement page as the WAIT indicator leaves it on row 23.
Screen endorsement_with_wait();

// The recovery box's nine rows, without marks.
const std::array<std::string_view, 9>& recovery_box_rows();
struct Marks {
  bool path = false;           // "*" at row 13, column 8
  bool missing_files = false;  // "*" at row 14, column 8
};
inline constexpr Marks kNoMark{false, false};
inline constexpr Marks kPathMark{true, false};
inline constexpr Marks kFilesMark{false, true};
inline constexpr Marks kBothMarks{true, true};
// The box at rows 9-17, columns 6-40, over `under`, with the marks given.
Screen with_box(Screen under, Marks marks);
// What ENTER in the box leaves of `under`: its area blank, row 8 the dotted data path row.
Screen after_box(Screen under);
// The data path page with `shown` (UTF-8) typed into the field from row 8, column 21.
Screen data_path_typed(std::string_view shown);

}  // namespace corvelle::e2e::expected

namespace corvelle::e2e {

// True when the terminal shows exactly these 25 rows in its top-left 80 columns.
bool shows(const PtySession& s, const expected::Screen& screen);
// The rows that differ, as "row N: got |...| want |...|" lines, for a failure message: it
// also writes the expected and the actual screen as pictures into the test's output
// directory (failure_pictures.hpp) and names them.
std::string screen_difference(const PtySession& s, const expected::Screen& screen);

}  // namespace corvelle::e2e
