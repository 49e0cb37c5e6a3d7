#pragma once
// Where things stand on the pages, in rows and columns from 1: the
// reverse-video title of the endorsement page, the prompt row and the WAIT
// indicator over it. The data path field is in datapath/data_path_field.hpp.
#include <string_view>

namespace corvelle::pages {

// The title drawn over row 5 of the endorsement page.
inline constexpr std::string_view kEndorsementBand = " E N D O R S E M E N T ";
inline constexpr int kEndorsementBandRow = 5;
inline constexpr int kEndorsementBandColumn = 26;

// The frame's row that holds each page's prompt.
inline constexpr int kPromptRow = 23;

// The WAIT indicator: the prompt's text blanked inside the frame, then
// " WAIT " in the middle of the row.
inline constexpr std::string_view kWaitText = " WAIT ";
inline constexpr int kWaitBlankColumn = 2;
inline constexpr int kWaitBlankWidth = 57;
inline constexpr int kWaitColumn = 34;

}  // namespace corvelle::pages
