/*
 * Turns grids of character cells into SVG text, either one screen per document or several labelled
 * ones on a dark sheet. Each helper appends to one string, and the order of appending is the order
 * of painting: backgrounds, steady glyphs, blinking glyphs, then cursor and outlines. Both picture
 * and grid check a screen before drawing it, because the drawing helpers index cells and palette
 * without bounds tests. Cells count from 1 but picture units from 0, hence the subtractions of one
 * before scaling.
 */
#include "screen_svg/screen_svg.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "screen_svg/glyph_shapes.hpp"

namespace corvelle::screen_svg {

namespace {

// The PC's text colours in DOS order.
constexpr std::array<const char*, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

constexpr int kBaseline = 15;  // of a 20-unit cell, for a 16-unit font
constexpr const char* kFont = "'DejaVu Sans Mono','Liberation Mono',Consolas,monospace";
constexpr const char* kOutline = "#FF2020";
constexpr int kLabelHeight = 28;
constexpr int kPanelGap = 24;
constexpr int kMargin = 12;

// Skipping 0 here also keeps append_char from showing it as U+FFFD. Blank cells still get their
// background, which is painted separately.
bool blank(char32_t ch) { return ch == U' ' || ch == 0 || ch == U'\u00A0'; }

// XML 1.0 forbids surrogates, U+FFFE, U+FFFF and most control characters. Tab and the line ends
// are refused too, although XML allows them.
bool xml_char(char32_t ch) {
  if (ch < 0x20) return false;
  if (ch >= 0xD800 && ch <= 0xDFFF) return false;
  return ch != 0xFFFE && ch != 0xFFFF && ch <= 0x10FFFF;
}

// Adds exactly one character per call, replacing bad ones instead of dropping them, so a text run
// stays in step with its list of x positions.
void append_char(std::string& out, char32_t ch) {
  if (!xml_char(ch)) ch = U'\uFFFD';
  switch (ch) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      break;
  }
  if (ch < 0x7F) {
    out += static_cast<char>(ch);
    return;
  }
  // The longest reference, for U+10FFFF, takes 10 characters and a terminator, so 16 bytes are
  // enough.
  char buf[16];
  std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(ch));
  out += buf;
}

// Testing single bytes is sound in UTF-8, because the bytes of a multi-byte character are all 0x80
// or above and cannot match these marks.
void append_escaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
}

std::string num(int v) { return std::to_string(v); }

void append_rect(std::string& out, int x, int y, int w, int h, const char* fill) {
  out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
         "\" fill=\"" + fill + "\"/>";
}

void check(const CellScreen& s) {
  // The signs are tested before the casts: -2 by -3 would wrap around to 6 as unsigned and match a
  // vector of six cells.
  if (s.rows < 0 || s.cols < 0 ||
      s.cells.size() != static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols))
    throw std::invalid_argument("screen cells do not match its size");
  for (const CellPicture& c : s.cells)
    if (c.fg > 15 || c.bg > 15) throw std::invalid_argument("colour outside the 16 DOS colours");
}

// Backgrounds: one rectangle per run of a colour along a row.
void append_backgrounds(std::string& out, const CellScreen& s) {
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= s.cols;) {
      // The cell at c matches itself, so end moves at least one column and the outer loop
      // advances. Columns 1 to 3 in one colour give x 0 and width 30.
      int end = c;
      while (end <= s.cols && s.at(r, end).bg == s.at(r, c).bg) ++end;
      append_rect(out, (c - 1) * kCellWidth, (r - 1) * kCellHeight, (end - c) * kCellWidth, kCellHeight,
                  kPalette[s.at(r, c).bg]);
      c = end;
    }
  }
  out += '\n';
}

void append_shape(std::string& out, const CellPicture& cell, int x, int y,
                  const std::vector<ShapeLayer>& layers) {
  // Layer order matters: a background layer paints over earlier ones, which is how the channel of
  // a double line is cut.
  for (const ShapeLayer& layer : layers) {
    out += "<path fill=\"";
    out += kPalette[layer.background ? cell.bg : cell.fg];
    out += '"';
    // Two separate digits keep 5 percent as 0.05 instead of 0.5. The form only suits 0 to 99, so
    // 100 is left to SVG's default of full opacity.
    if (layer.opacity_percent != 100)
      out += " fill-opacity=\"0." + num(layer.opacity_percent / 10) + num(layer.opacity_percent % 10) + '"';
    out += " d=\"";
    // One path holds all the layer's rectangles, wound the same way, so overlapping arms stay
    // filled.
    for (const Rect& rc : layer.rects)
      out += 'M' + num(x + rc.x) + ' ' + num(y + rc.y) + 'h' + num(rc.w) + 'v' + num(rc.h) + 'h' +
             num(-rc.w) + 'z';
    out += "\"/>";
  }
}

// The glyphs of the cells whose blink is `blinking`: shapes cell by cell,
// text in runs of one colour, each glyph centred on its own cell.
void append_glyphs(std::string& out, const CellScreen& s, bool blinking) {
  for (int r = 1; r <= s.rows; ++r) {
    const int y = (r - 1) * kCellHeight;
    for (int c = 1; c <= s.cols;) {
      const CellPicture& cell = s.at(r, c);
      if (cell.blink != blinking || blank(cell.ch)) {
        ++c;
        continue;
      }
      if (auto shape = glyph_shape(cell.ch)) {
        append_shape(out, cell, (c - 1) * kCellWidth, y, *shape);
        ++c;
        continue;
      }
      int end = c;
      // The background is not compared, since it is already painted. A line or block glyph ends
      // the run and is drawn as a shape on the next turn.
      auto joins = [&](const CellPicture& o) {
        return o.blink == blinking && !blank(o.ch) && o.fg == cell.fg && !glyph_shape(o.ch);
      };
      while (end <= s.cols && joins(s.at(r, end))) ++end;
      out += "<text y=\"" + num(y + kBaseline) + "\" fill=\"" + kPalette[cell.fg] + "\" x=\"";
      // One x per character pins each glyph to its cell whatever the font's advance width. With
      // the group's middle anchor, columns 1 to 3 get 5, 15 and 25.
      for (int k = c; k < end; ++k) {
        if (k > c) out += ' ';
        out += num((k - 1) * kCellWidth + kCellWidth / 2);
      }
      out += "\">";
      for (int k = c; k < end; ++k) append_char(out, s.at(r, k).ch);
      out += "</text>";
      c = end;
    }
    out += '\n';
  }
}

// Marks blank blinking cells as well, which append_glyphs skips.
void append_blink_marks(std::string& out, const CellScreen& s) {
  for (int r = 1; r <= s.rows; ++r)
    for (int c = 1; c <= s.cols; ++c) {
      const CellPicture& cell = s.at(r, c);
      if (!cell.blink) continue;
      const int y = r * kCellHeight - 2;
      out += "<path stroke=\"";
      out += kPalette[cell.fg];
      out += "\" stroke-width=\"1\" stroke-dasharray=\"2 2\" d=\"M" + num((c - 1) * kCellWidth) + ' ' +
             num(y) + 'h' + num(kCellWidth) + "\"/>";
    }
  out += '\n';
}

void append_screen(std::string& out, const CellScreen& s, const PictureOptions& o) {
  out += "<g font-family=\"";
  out += kFont;
  out += "\" font-size=\"16\" text-anchor=\"middle\">\n";
  append_backgrounds(out, s);
  append_glyphs(out, s, false);
  if (o.blink == BlinkShown::Animated) {
    // Half the time the blinking cells show only their background.
    out +=
        "<g><animate attributeName=\"opacity\" values=\"1;0\" dur=\"0.94s\" "
        "calcMode=\"discrete\" repeatCount=\"indefinite\"/>\n";
    // All blinking glyphs share the one animated group, so they go on and off together.
    append_glyphs(out, s, true);
    out += "</g>\n";
  } else {
    append_glyphs(out, s, true);
    append_blink_marks(out, s);
  }
  const Position& k = o.cursor;
  // A cursor off the screen is left out silently, as the default position 0, 0 would be. In row 1
  // the bar covers y 17 to 19.
  if (o.cursor_shown && k.row >= 1 && k.row <= s.rows && k.col >= 1 && k.col <= s.cols)
    append_rect(out, (k.col - 1) * kCellWidth, k.row * kCellHeight - 3, kCellWidth, 2,
                kPalette[s.at(k.row, k.col).fg]);
  for (const Position& p : o.outlined) {
    if (p.row < 1 || p.row > s.rows || p.col < 1 || p.col > s.cols) continue;
    // A stroke straddles its path, so starting at .5 with a width of 9 makes the outline cover
    // exactly 0 to 10 in column 1, inside its own cell.
    out += "<rect x=\"" + num((p.col - 1) * kCellWidth) + ".5\" y=\"" + num((p.row - 1) * kCellHeight) +
           ".5\" width=\"" + num(kCellWidth - 1) + "\" height=\"" + num(kCellHeight - 1) +
           "\" fill=\"none\" stroke=\"" + kOutline + "\" stroke-width=\"1\"/>";
  }
  out += "</g>\n";
}

// Leaves the root element open; the caller must append the closing tag after its content.
void open_svg(std::string& out, int width, int height, const std::string& title) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
         "\" viewBox=\"0 0 " + num(width) + ' ' + num(height) + "\" role=\"img\">\n";
  if (!title.empty()) {
    out += "<title>";
    append_escaped(out, title);
    out += "</title>\n";
  }
}

}  // namespace

CellScreen CellScreen::blank(int rows, int cols) {
  CellScreen s;
  s.rows = rows;
  s.cols = cols;
  s.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), CellPicture{});
  return s;
}

// No range check: the caller keeps row and col within the screen. Row 2, column 3 of an 80-column
// screen is index 82.
CellPicture& CellScreen::at(int row, int col) {
  return cells[static_cast<std::size_t>((row - 1) * cols + (col - 1))];
}

const CellPicture& CellScreen::at(int row, int col) const {
  return cells[static_cast<std::size_t>((row - 1) * cols + (col - 1))];
}

const char* dos_colour_hex(int index) {
  if (index < 0 || index > 15) throw std::invalid_argument("colour outside the 16 DOS colours");
  return kPalette[static_cast<std::size_t>(index)];
}

std::string picture(const CellScreen& screen, const PictureOptions& options) {
  check(screen);
  std::string out;
  open_svg(out, screen.cols * kCellWidth, screen.rows * kCellHeight, options.title);
  append_screen(out, screen, options);
  out += "</svg>\n";
  return out;
}

// Works in two passes: the first checks every panel and finds the widest screen per column and the
// tallest per row, the second draws at those offsets.
std::string grid(const std::vector<Panel>& panels, int columns) {
  if (columns < 1) throw std::invalid_argument("a grid needs at least one column");
  const int count = static_cast<int>(panels.size());
  // Rounds up: 5 panels in 3 columns need (5 + 2) / 3 = 2 rows.
  const int rows = (count + columns - 1) / columns;
  // Columns that no panel reaches take no width. The minimum of one keeps total from subtracting a
  // gap, so an empty grid is a 24 by 24 sheet.
  const int used_columns = std::min(columns, std::max(count, 1));
  std::vector<int> col_width(static_cast<std::size_t>(used_columns), 0);
  std::vector<int> row_height(static_cast<std::size_t>(std::max(rows, 1)), 0);
  for (int i = 0; i < count; ++i) {
    const Panel& p = panels[static_cast<std::size_t>(i)];
    check(p.screen);
    int& w = col_width[static_cast<std::size_t>(i % columns)];
    int& h = row_height[static_cast<std::size_t>(i / columns)];
    w = std::max(w, p.screen.cols * kCellWidth);
    h = std::max(h, kLabelHeight + p.screen.rows * kCellHeight);
  }
  auto total = [](const std::vector<int>& sizes) {
    // Gaps lie only between entries: two 80-column screens give 24 + 24 + 1600 = 1648.
    int sum = 2 * kMargin + (static_cast<int>(sizes.size()) - 1) * kPanelGap;
    for (int v : sizes) sum += v;
    return sum;
  };
  const int width = total(col_width), height = total(row_height);

  std::string title;
  for (const Panel& p : panels) title += (title.empty() ? "" : " | ") + p.label;
  std::string out;
  open_svg(out, width, height, title);
  append_rect(out, 0, 0, width, height, "#303030");
  out += '\n';
  int y = kMargin;
  for (int r = 0; r < rows; ++r) {
    int x = kMargin;
    // The second condition ends a last row that is not full.
    for (int c = 0; c < columns && r * columns + c < count; ++c) {
      const Panel& p = panels[static_cast<std::size_t>(r * columns + c)];
      out += "<text x=\"" + num(x) + "\" y=\"" + num(y + 18) +
             "\" font-family=\"sans-serif\" font-size=\"16\" fill=\"#E0E0E0\">";
      append_escaped(out, p.label);
      out += "</text>\n";
      // The shift lets append_screen draw from 0, 0 as it does for a single picture, below the
      // label band already counted in row_height.
      out += "<g transform=\"translate(" + num(x) + ' ' + num(y + kLabelHeight) + ")\">\n";
      append_screen(out, p.screen, p.options);
      out += "</g>\n";
      x += col_width[static_cast<std::size_t>(c)] + kPanelGap;
    }
    y += row_height[static_cast<std::size_t>(r)] + kPanelGap;
  }
  out += "</svg>\n";
  return out;
}

std::string side_by_side(const std::vector<Panel>& panels) {
  // As many columns as panels gives a single row; the minimum of one keeps grid from throwing on
  // an empty list.
  return grid(panels, std::max(static_cast<int>(panels.size()), 1));
}

}  // namespace corvelle::screen_svg
