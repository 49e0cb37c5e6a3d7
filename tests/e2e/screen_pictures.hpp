#pragma once
// What the terminal shows, as the cells the SVG picture writer draws.
#include <string>

#include "pty_session.hpp"
#include "screen_svg/screen_svg.hpp"

namespace corvelle::e2e {

// Every cell of the session's screen in DOS colours: the terminal's default colours are
// light grey on black, reverse video swaps the two.
screen_svg::CellScreen cell_screen(const PtySession& s);
// The options that show the session's cursor where it is shown.
screen_svg::PictureOptions cursor_options(const PtySession& s);

// The first character of a cell's UTF-8 glyph; a blank for none.
char32_t first_code_point(std::string_view utf8);

}  // namespace corvelle::e2e
