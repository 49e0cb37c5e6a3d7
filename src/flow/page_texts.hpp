#pragma once
// The three pages' rows, as UTF-8 text of the code page 437 glyphs they show.
#include <array>
#include <string_view>

namespace corvelle::pages {

using Rows = std::array<std::string_view, 24>;

const Rows& title_rows();
const Rows& data_path_rows();
const Rows& endorsement_rows();

// Row 8 of the data path page, which the recovery box prints again.
std::string_view data_path_row();

// The reverse-video title drawn over row 5 of the endorsement page, from column 26.
inline constexpr std::string_view kEndorsementBand = " E N D O R S E M E N T ";
inline constexpr int kEndorsementBandColumn = 26;

}  // namespace corvelle::pages
