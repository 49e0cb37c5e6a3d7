#include "server/screen_picture.hpp"

#include "screen_svg/screen_svg.hpp"

namespace classroom {

// The shared screen renderer draws it, as for the pictures tool: line and
// block glyphs as geometry, blink as a second frame.
std::string screen_picture(const VtScreen& screen, const std::string& title) {
  auto cells = corvelle::screen_svg::CellScreen::blank(kRunRows, kRunCols);
  for (int r = 1; r <= kRunRows; ++r)
    for (int c = 1; c <= kRunCols; ++c) {
      ShownCell shown = screen.cell(r, c);
      auto& cell = cells.at(r, c);
      cell.ch = shown.ch;
      cell.fg = static_cast<std::uint8_t>(shown.fg);
      cell.bg = static_cast<std::uint8_t>(shown.bg);
      cell.blink = shown.blink;
    }
  corvelle::screen_svg::PictureOptions options;
  options.title = title;
  options.cursor_shown = screen.cursor_visible();
  options.cursor = {screen.cursor_row(), screen.cursor_col()};
  return corvelle::screen_svg::picture(cells, options);
}

}  // namespace classroom
