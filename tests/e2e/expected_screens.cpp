/*
 * Builds expected screens as rows of UTF-8 text and compares them with the terminal. A page starts
 * from the common header and frame, has its own rows assigned over blank ones, and becomes a
 * screen when screen_of fills every row to 80 glyphs and adds row 25. Overlays are then written
 * with put, which replaces glyph for glyph and so keeps that width. The comparisons look at text
 * only, not at attributes.
 */
#include "expected_screens.hpp"

#include <vector>

#include "expected_pages.hpp"
#include "failure_pictures.hpp"
#include "flow/page_texts.hpp"

namespace corvelle::e2e::expected {

namespace {

// A byte of the form 10xxxxxx continues the glyph before it and any other byte starts a new one,
// so "é" (C3 A9) is one element. A continuation byte at the very front has nothing to extend and
// becomes an element of its own.
std::vector<std::string> glyphs(std::string_view utf8) {
  std::vector<std::string> out;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80 || out.empty())
      out.emplace_back(1, static_cast<char>(c));
    else
      out.back() += static_cast<char>(c);
  }
  return out;
}

std::string own(std::string_view row) { return std::string(row); }

Page header_and_frame() {
  Page p;
  p[0] = header_bar();
  p[1] = kLabelRow;
  p[2] = header_bar();
  p[3] = top_edge();
  for (int r = 5; r <= 23; ++r) p[r - 1] = blank_body();
  p[23] = bottom_edge();
  return p;
}

constexpr std::array<std::string_view, 9> kBox = {
    "┌─────────────────────────────────┐", "│      ONE OF THE FOLLOWING       │",
    "│      ERRORS HAS OCCURRED!       │", "├─────────────────────────────────┤",
    "│   Path/Access error.            │", "│   Missing one or all data files.│",
    "├─────────────────────────────────┤", "│ [ENTER] try again   [ESC]  Exit │",
    "└─────────────────────────────────┘",
};

}  // namespace

int glyph_count(std::string_view utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The row must not be wider than `width`: a negative difference would become a huge size and the
// string constructor would throw. The 76-glyph header bar gets 4 blanks.
std::string padded(std::string_view row, int width) {
  return std::string(row) + std::string(static_cast<size_t>(width - glyph_count(row)), ' ');
}

Page title_page() {
  Page p = header_and_frame();
  for (int i = 0; i < 7; ++i) p[4 + i] = kBanner[i];
  p[13] = kTitleTo;
  p[15] = kTitleFirm;
  p[17] = kTitleSubtitle;
  // The credit rows are the program's own text; only their place and width are fixed.
  for (int r = 19; r <= 21; ++r) p[r - 1] = own(pages::title_rows()[r - 1]);
  p[22] = kPromptRow;
  return p;
}

Page data_path_page() {
  Page p = header_and_frame();
  p[7] = kDataPathRow;
  return p;
}

Page endorsement_page() {
  Page p = header_and_frame();
  p[4] = kEndorsementTitle;
  // These rows are taken from the program's page texts, so the test checks that they are shown,
  // not how they are worded. Rows 5, 12, 14 and 23 are the independent ones.
  for (int r : {7, 8, 9, 10, 11, 13, 15, 16, 17, 18, 19, 21, 22})
    p[r - 1] = own(pages::endorsement_rows()[r - 1]);
  p[11] = kMission;
  p[13] = kObjectives;
  p[22] = kPromptRow;
  return p;
}

Screen screen_of(const Page& page) {
  Screen s;
  for (int r = 1; r <= 24; ++r) s[r - 1] = padded(page[r - 1]);
  s[24] = padded("");
  return s;
}

Screen blank_screen() {
  Screen s;
  s.fill(padded(""));
  return s;
}

void put(Screen& screen, int row, int col, std::string_view text) {
  std::vector<std::string> cells = glyphs(screen[row - 1]);
  std::vector<std::string> add = glyphs(text);
  // Indexing by glyph lets a one-byte blank replace a three-byte border without shifting the rest
  // of the row.
  for (size_t i = 0; i < add.size() && col - 1 + i < cells.size(); ++i) cells[col - 1 + i] = add[i];
  std::string out;
  for (const std::string& g : cells) out += g;
  screen[row - 1] = out;
}

Screen endorsement_with_wait() {
  Screen s = screen_of(endorsement_page());
  // Columns 2-58 go blank, which leaves " to exit" of the prompt and the right border. WAIT lands
  // in columns 34-39, inside that range, so it has to be written afterwards.
  put(s, 23, 2, std::string(57, ' '));
  put(s, 23, 34, " WAIT ");
  return s;
}

const std::array<std::string_view, 9>& recovery_box_rows() { return kBox; }

Screen with_box(Screen under, Marks marks) {
  for (int i = 0; i < 9; ++i) put(under, 9 + i, 6, kBox[i]);
  // The marks go on after the rows, which would overwrite them; row 13 is kBox[4] and row 14 is
  // kBox[5].
  if (marks.path) put(under, 13, 8, "*");
  if (marks.missing_files) put(under, 14, 8, "*");
  return under;
}

Screen after_box(Screen under) {
  for (int r = 9; r <= 17; ++r) put(under, r, 6, std::string(35, ' '));
  put(under, 8, 1, kDataPathRow);
  return under;
}

Screen data_path_typed(std::string_view shown) {
  Screen s = screen_of(data_path_page());
  put(s, 8, 21, shown);
  return s;
}

}  // namespace corvelle::e2e::expected

namespace corvelle::e2e {

bool shows(const PtySession& s, const expected::Screen& screen) {
  for (int r = 1; r <= 25; ++r)
    if (s.text(r, 1, 80) != screen[r - 1]) return false;
  return true;
}

std::string screen_difference(const PtySession& s, const expected::Screen& screen) {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    std::string got = s.text(r, 1, 80);
    if (got == screen[r - 1]) continue;
    out += "row " + std::to_string(r) + ":\n  got  |" + got + "|\n  want |" + screen[r - 1] + "|\n";
  }
  // Pictures are added even when no row differs, as when only the cursor made a wait fail.
  return out + write_failure_pictures(s, screen);
}

}  // namespace corvelle::e2e
