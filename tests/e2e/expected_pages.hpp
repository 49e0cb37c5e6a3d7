/*
 * Text for the fixed rows, as UTF-8 constants and small builders. Framed rows are 73 glyphs wide,
 * a border on each side of 71, and the header bar is 76. None is filled to the screen's 80 columns
 * here; that is done when a page becomes a screen. Widths count glyphs, not bytes, so a changed
 * row must keep its glyph count or its right border moves.
 */
#pragma once
// The fixed rows of the three pages as the player must see them, written out here on their
// own so that the program's page texts are checked against something independent.
#include <string>
#include <string_view>

namespace corvelle::e2e::expected {

// Appends the whole glyph each time because one glyph can take several bytes: 71 times "═" is 213
// bytes. Zero or a negative `n` gives an empty string.
inline std::string repeat(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

inline std::string header_bar() { return repeat("█", 76); }  // rows 1 and 3
inline constexpr std::string_view kLabelRow =
    "  FINANCE         MARKETING        PRODUCTION        PERSONNEL        OTHER";
inline std::string top_edge() { return "╔" + repeat("═", 71) + "╗"; }
inline std::string bottom_edge() { return "╚" + repeat("═", 71) + "╝"; }
inline std::string blank_body() { return "║" + repeat(" ", 71) + "║"; }

inline constexpr std::string_view kPromptRow =
    "║      Press [ENTER] to continue       or      Press [ESC] to exit      ║";

inline constexpr std::string_view kBanner[7] = {
    "║        ██   ██ ███████ ████      ████   █████  ██   ██ ███████        ║",
    "║        ██   ██  ██   █  ██      ██  ██ ██   ██ ███ ███  ██   █        ║",
    "║        ██   ██  ██ █    ██     ██      ██   ██ ███████  ██ █          ║",
    "║        ██ █ ██  ████    ██     ██      ██   ██ ███████  ████          ║",
    "║        ███████  ██ █    ██   █ ██      ██   ██ ██ █ ██  ██ █          ║",
    "║        ███ ███  ██   █  ██  ██  ██  ██ ██   ██ ██   ██  ██   █        ║",
    "║        ██   ██ ███████ ███████   ████   █████  ██   ██ ███████        ║",
};
inline constexpr std::string_view kTitleTo =
    "║                                   TO                                  ║";
inline constexpr std::string_view kTitleFirm =
    "║                        ''CORVELLE FASHIONS LTD''                      ║";
inline constexpr std::string_view kTitleSubtitle =
    "║               A STRATEGIC MANAGEMENT BUSINESS SIMULATION              ║";

// The dots start at column 21, where typed text goes: border, 4 blanks, 10 glyphs of label and 5
// blanks fill columns 1-20.
inline constexpr std::string_view kDataPathRow =
    "║    Data path:     ............................... E:\\PATH\\            ║";

inline constexpr std::string_view kEndorsementTitle =
    "║                         E N D O R S E M E N T                         ║";
inline constexpr std::string_view kMission =
    "║                               MISSION                                 ║";
inline constexpr std::string_view kObjectives =
    "║                              OBJECTIVES                               ║";
// 23 glyphs, columns 26-48: the title's letters from column 27 with one blank on each side.
inline constexpr std::string_view kEndorsementBand = " E N D O R S E M E N T ";  // row 5, from 26

}  // namespace corvelle::e2e::expected
