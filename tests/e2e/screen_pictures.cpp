/*
 * Copies the emulated terminal's screen and cursor into the structures the SVG writer takes,
 * resolving glyphs and default colours cell by cell.
 */
#include "screen_pictures.hpp"

#include <utility>

#include "text/utf8.hpp"

namespace corvelle::e2e {

namespace {

constexpr std::uint8_t kDefaultFg = 7;
constexpr std::uint8_t kDefaultBg = 0;

// Anything outside 0 to 15 takes the fallback: 12 stays 12, while -1 or 16 as a foreground becomes
// 7.
std::uint8_t dos(int colour, std::uint8_t fallback) {
  return colour >= 0 && colour <= 15 ? static_cast<std::uint8_t>(colour) : fallback;
}

}  // namespace

char32_t first_code_point(std::string_view utf8) {
  if (utf8.empty()) return U' ';
  utf8::Decoded d = utf8::decode(utf8);
  return d.form == utf8::Form::valid ? d.code_point : U'\uFFFD';
}

screen_svg::CellScreen cell_screen(const PtySession& s) {
  screen_svg::CellScreen out = screen_svg::CellScreen::blank(s.rows(), s.cols());
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      const Cell cell = s.cell(r, c);
      screen_svg::CellPicture& p = out.at(r, c);
      p.ch = first_code_point(cell.glyph);
      p.fg = dos(cell.fg, kDefaultFg);
      p.bg = dos(cell.bg, kDefaultBg);
      // The swap must follow the fallbacks: a reversed cell in default colours goes from 7 on 0 to
      // 0 on 7.
      if (cell.reverse) std::swap(p.fg, p.bg);
      p.blink = cell.blink;
    }
  return out;
}

screen_svg::PictureOptions cursor_options(const PtySession& s) {
  screen_svg::PictureOptions o;
  o.cursor_shown = s.cursor_visible();
  o.cursor = {s.cursor().row, s.cursor().col};
  return o;
}

}  // namespace corvelle::e2e
