#pragma once
// The three pages' rows, as UTF-8 text of the code page 437 glyphs they show.
#include <array>
#include <string_view>

#include "flow/page_layout.hpp"

namespace corvelle::pages {

using Rows = std::array<std::string_view, 24>;

const Rows& title_rows();
const Rows& data_path_rows();
const Rows& endorsement_rows();

// The data path field's row of the data path page, which the recovery box
// prints again.
std::string_view data_path_row();

}  // namespace corvelle::pages
