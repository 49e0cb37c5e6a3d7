#pragma once
// The three pages' rows, as UTF-8 text of the code page 437 glyphs they show,
// and as the code page 437 bytes the pages draw (made at build time).
#include <array>
#include <string_view>

#include "flow/page_layout.hpp"
#include "term/cell.hpp"
#include "text/glyphs.hpp"

namespace corvelle::pages {

using Rows = std::array<std::string_view, 24>;

// A page's row in code page 437: at most a screen row.
using Cp437Row = Cp437Text<kCols>;
using Cp437Rows = std::array<Cp437Row, 24>;

constexpr Cp437Rows cp437_rows(const Rows& rows) {
  Cp437Rows out{};
  for (std::size_t i = 0; i < rows.size(); ++i) out[i] = cp437_text<kCols>(rows[i]);
  return out;
}

const Rows& title_rows();
const Rows& data_path_rows();
const Rows& endorsement_rows();

const Cp437Rows& title_page();
const Cp437Rows& data_path_page();
const Cp437Rows& endorsement_page();

// The data path field's row of the data path page, which the recovery box
// prints again.
std::string_view data_path_row();
std::string_view data_path_row_cp437();

}  // namespace corvelle::pages
