/*
 * Checks the SVG pictures made from screens of character cells, and the rectangle shapes used for
 * line and block glyphs. Most tests fill a CellScreen, pass it to picture, side_by_side or grid,
 * and look for exact fragments in the returned string, so attribute order and number format are
 * part of what they fix. The glyph tests instead rasterise a shape's layers into a small pixel
 * array and examine its edges and centre. Expected coordinates follow from cells 10 units wide and
 * 20 high, with rows and columns counted from 1.
 */
#include "screen_svg/screen_svg.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen_svg/glyph_shapes.hpp"

namespace corvelle::screen_svg {
namespace {

// The needles are mostly openings such as "<text", which match an element's start tag but not
// "</text>", so the result is a number of elements. The search resumes one character after each
// match, so overlapping matches count too.
int count(const std::string& hay, std::string_view needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Every element closed in order: enough to catch a picture a viewer refuses.
bool balanced(const std::string& svg) {
  // Holds the names of elements still open, innermost last.
  std::vector<std::string> open;
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const std::size_t end = svg.find('>', at);
    if (end == std::string::npos) return false;
    std::string tag = svg.substr(at + 1, end - at - 1);
    // An XML declaration has no closing tag, and a self-closing element closes itself, so neither
    // goes on the stack.
    if (tag.starts_with('?')) continue;
    if (tag.ends_with('/')) continue;
    if (tag.starts_with('/')) {
      // A closing tag must name the innermost open element: "<g><text></g>" fails because "text"
      // is on top when "/g" arrives.
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
    } else {
      // Only the name is kept, since a closing tag carries no attributes. With no space in the
      // tag, find gives npos and substr keeps it whole.
      open.push_back(tag.substr(0, tag.find(' ')));
    }
  }
  // Anything left on the stack was opened but never closed.
  return open.empty();
}

TEST(ScreenSvg, AScreenOfBlanksIsItsBackgroundsOnly) {
  PictureOptions o;
  o.title = "blank & empty";
  const std::string svg = picture(CellScreen::blank(25, 80), o);
  EXPECT_TRUE(balanced(svg)) << svg;
  // 80 columns of 10 units and 25 rows of 20.
  EXPECT_NE(svg.find("width=\"800\" height=\"500\""), std::string::npos);
  EXPECT_EQ(count(svg, "<rect"), 25);  // one run of black per row
  EXPECT_EQ(count(svg, "fill=\"#000000\""), 25);
  EXPECT_EQ(count(svg, "<text"), 0);
  EXPECT_NE(svg.find("<title>blank &amp; empty</title>"), std::string::npos);
}

TEST(ScreenSvg, CellsTakeTheirDosColoursAndGlyphsSitOnTheirCells) {
  // The cell values are glyph, foreground, background and blink. A and B share both colours and
  // touch, so they are expected to merge into one rectangle and one text element.
  CellScreen s = CellScreen::blank(2, 4);
  s.at(1, 1) = {U'A', 14, 1, false};
  s.at(1, 2) = {U'B', 14, 1, false};
  s.at(2, 4) = {U'z', 0, 7, false};
  const std::string svg = picture(s);
  EXPECT_TRUE(balanced(svg)) << svg;
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000AA\"/>"),
            std::string::npos)
      << svg;
  // Each letter has its own x at the middle of its cell, 5 and 15, so the viewer's font widths
  // cannot shift it. The baseline lies 15 units below the top of the row.
  EXPECT_NE(svg.find("<text y=\"15\" fill=\"#FFFF55\" x=\"5 15\">AB</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect x=\"30\" y=\"20\" width=\"10\" height=\"20\" fill=\"#AAAAAA\"/>"),
            std::string::npos);
  // Column 4 spans 30 to 40, so its middle is 35; row 2 starts at 20, which puts the baseline at
  // 35.
  EXPECT_NE(svg.find("<text y=\"35\" fill=\"#000000\" x=\"35\">z</text>"), std::string::npos);

  // In DOS order blue is 1 and red is 4, and entry 6 is brown, with half the green that doubling
  // the pattern of the other dark colours would give.
  const std::array<const char*, 16> palette = {
      "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
      "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(dos_colour_hex(i), palette[i]) << i;
}

TEST(ScreenSvg, TextIsEscapedAndCharactersXmlCannotHoldBecomeReplacements) {
  CellScreen s = CellScreen::blank(1, 6);
  const char32_t text[] = {U'<', U'&', U'\u00E9', U'\u2665', U'\u0001', U'>'};
  for (int c = 0; c < 6; ++c) s.at(1, c + 1).ch = text[c];
  const std::string svg = picture(s);
  EXPECT_TRUE(balanced(svg)) << svg;
  // U+0001 is not allowed in XML 1.0 even as a character reference, so U+FFFD takes its place and
  // the later cells keep their positions. The six cells share their colours, hence one text
  // element.
  EXPECT_NE(svg.find(">&lt;&amp;&#xE9;&#x2665;&#xFFFD;&gt;</text>"), std::string::npos) << svg;
}

// The glyph painted into a cell of pixels: true where the foreground shows.
using Pixels = std::array<std::array<bool, kCellWidth>, kCellHeight>;
Pixels paint(const std::vector<ShapeLayer>& layers) {
  Pixels px{};
  for (const ShapeLayer& l : layers)
    for (const Rect& r : l.rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
          EXPECT_TRUE(x >= 0 && x < kCellWidth && y >= 0 && y < kCellHeight);
          // Layers apply in order, so a background layer cuts away what earlier layers painted,
          // and a later foreground layer can paint there again.
          px[y][x] = !l.background;
        }
  return px;
}

// Where the strokes cross one edge of the cell, as runs of pixels.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& edge) {
  // Each run is half open, first pixel and one past the last: pixels 2, 3, 6 and 7 set give {2, 4}
  // and {6, 8}. A run grows only while its end equals the current index.
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < static_cast<int>(edge.size()); ++i) {
    if (!edge[i]) continue;
    if (!out.empty() && out.back().second == i)
      ++out.back().second;
    else
      out.push_back({i, i + 1});
  }
  return out;
}

TEST(ScreenSvg, LineGlyphsLeaveTheirCellWhereTheirNeighboursMeetThem) {
  struct Case {
    char32_t ch;
    int up, down, left, right;
  };
  // For each side, 0 means no stroke reaches that edge, 1 a single line and 2 a double one.
  const Case cases[] = {
      {U'─', 0, 0, 1, 1}, {U'│', 1, 1, 0, 0}, {U'┌', 0, 1, 0, 1}, {U'┼', 1, 1, 1, 1}, {U'═', 0, 0, 2, 2},
      {U'║', 2, 2, 0, 0}, {U'╔', 0, 2, 0, 2}, {U'╝', 2, 0, 2, 0}, {U'╒', 0, 1, 0, 2}, {U'╖', 0, 2, 1, 0},
      {U'╟', 2, 2, 0, 1}, {U'╤', 0, 1, 2, 2}, {U'╥', 0, 2, 1, 1}, {U'╪', 1, 1, 2, 2}, {U'╫', 2, 2, 1, 1},
      {U'╬', 2, 2, 2, 2}, {U'├', 1, 1, 0, 1}, {U'╡', 1, 1, 2, 0},
  };
  // One stroke is 2 units wide on the centre line; a double line's two lie 2 either side.
  auto expected = [](int kind, int centre) -> std::vector<std::pair<int, int>> {
    if (kind == 1) return {{centre - 1, centre + 1}};
    // Across the width the centre is 5, giving {2, 4} and {6, 8}; down the height it is 10, giving
    // {7, 9} and {11, 13}. Neighbouring glyphs join only if both use these same positions.
    if (kind == 2) return {{centre - 3, centre - 1}, {centre + 1, centre + 3}};
    return {};
  };
  for (const Case& c : cases) {
    auto shape = glyph_shape(c.ch);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(shape) << static_cast<unsigned>(c.ch);
    Pixels px = paint(*shape);
    std::vector<bool> top, bottom, left, right;
    for (int x = 0; x < kCellWidth; ++x) top.push_back(px[0][x]), bottom.push_back(px[kCellHeight - 1][x]);
    for (int y = 0; y < kCellHeight; ++y) left.push_back(px[y][0]), right.push_back(px[y][kCellWidth - 1]);
    const unsigned code = static_cast<unsigned>(c.ch);
    EXPECT_EQ(runs(top), expected(c.up, kCellWidth / 2)) << std::hex << code;
    EXPECT_EQ(runs(bottom), expected(c.down, kCellWidth / 2)) << std::hex << code;
    EXPECT_EQ(runs(left), expected(c.left, kCellHeight / 2)) << std::hex << code;
    EXPECT_EQ(runs(right), expected(c.right, kCellHeight / 2)) << std::hex << code;
  }
  // A double line going straight on is two unbroken strokes.
  for (char32_t straight : {U'═', U'║'}) {
    Pixels px = paint(*glyph_shape(straight));
    int strokes = 0;
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < kCellWidth; ++x) strokes += px[y][x];
    // Two strokes, each 2 pixels thick, along the full length: 40 pixels for the horizontal glyph
    // and 80 for the vertical one. A gap or stray ink changes the sum.
    EXPECT_EQ(strokes, straight == U'═' ? 2 * 2 * kCellWidth : 2 * 2 * kCellHeight);
  }
  // Crossings: double lines leave the centre open; a single line crosses a double one.
  EXPECT_FALSE(paint(*glyph_shape(U'╬'))[kCellHeight / 2][kCellWidth / 2]);
  EXPECT_TRUE(paint(*glyph_shape(U'╫'))[kCellHeight / 2][kCellWidth / 2]);
  EXPECT_TRUE(paint(*glyph_shape(U'╪'))[kCellHeight / 2][kCellWidth / 2]);
  // A corner's outer stroke turns: ╔'s top stroke and left stroke meet.
  Pixels corner = paint(*glyph_shape(U'╔'));
  // The outer strokes start at row 7 and column 2, so this pixel is the outermost point of the
  // turn; the centre lies between the inner and outer strokes.
  EXPECT_TRUE(corner[kCellHeight / 2 - 3][kCellWidth / 2 - 3]);
  EXPECT_FALSE(corner[kCellHeight / 2][kCellWidth / 2]);
}

TEST(ScreenSvg, LineAndBlockGlyphsAreDrawnNotWritten) {
  for (char32_t ch : {U'═', U'║', U'╔', U'┤', U'█', U'▀', U'▄', U'▌', U'▐', U'░', U'▒', U'▓'}) {
    CellScreen s = CellScreen::blank(1, 1);
    s.at(1, 1) = {ch, 15, 1, false};
    const std::string svg = picture(s);
    EXPECT_EQ(count(svg, "<text"), 0) << static_cast<unsigned>(ch);
    EXPECT_NE(svg.find("<path fill=\"#FFFFFF\""), std::string::npos) << static_cast<unsigned>(ch);
    EXPECT_TRUE(balanced(svg));
  }
  // A letter has no shape, which leaves it to be written as text.
  EXPECT_EQ(glyph_shape(U'A'), std::nullopt);
  EXPECT_EQ(paint(*glyph_shape(U'▀'))[kCellHeight - 1][0], false);
  EXPECT_EQ(paint(*glyph_shape(U'▀'))[0][0], true);
}

TEST(ScreenSvg, BlinkIsASecondFrameOrAMark) {
  CellScreen s = CellScreen::blank(1, 3);
  s.at(1, 1) = {U'S', 7, 0, false};
  s.at(1, 2) = {U'B', 0, 7, true};
  const std::string animated = picture(s);
  EXPECT_TRUE(balanced(animated)) << animated;
  const std::size_t frame = animated.find("<animate attributeName=\"opacity\"");
  ASSERT_NE(frame, std::string::npos);
  // The order in the string stands for the nesting: steady cells come first, then the group with
  // its animation, then that group's glyphs.
  EXPECT_GT(animated.find(">B</text>"), frame);  // the blinking glyph in the blinking group
  EXPECT_LT(animated.find(">S</text>"), frame);  // the steady one outside it

  PictureOptions still;
  still.blink = BlinkShown::Marked;
  const std::string marked = picture(s, still);
  EXPECT_TRUE(balanced(marked)) << marked;
  EXPECT_EQ(count(marked, "<animate"), 0);
  // Only B blinks, so exactly one dashed mark is expected.
  EXPECT_EQ(count(marked, "stroke-dasharray"), 1);
  EXPECT_NE(marked.find(">B</text>"), std::string::npos);
}

TEST(ScreenSvg, CursorAndOutlinedCellsAreDrawnOverTheCells) {
  CellScreen s = CellScreen::blank(3, 3);
  PictureOptions o;
  o.cursor_shown = true;
  o.cursor = {2, 3};
  o.outlined = {{1, 1}, {9, 9}};  // one outside the screen is left out
  const std::string svg = picture(s, o);
  EXPECT_TRUE(balanced(svg));
  // The cursor is a bar 2 units high near the foot of its cell: column 3 starts at 20, and row 2
  // starts at 20 with the bar 17 below that.
  EXPECT_NE(svg.find("<rect x=\"20\" y=\"37\" width=\"10\" height=\"2\" fill=\"#AAAAAA\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(count(svg, "stroke=\"#FF2020\""), 1);
}

TEST(ScreenSvg, ARefusedScreenSaysWhy) {
  CellScreen wrong = CellScreen::blank(2, 2);
  // Three cells no longer match a 2 by 2 screen.
  wrong.cells.pop_back();
  EXPECT_THROW(picture(wrong), std::invalid_argument);
  CellScreen colour = CellScreen::blank(1, 1);
  // Colours run from 0 to 15, so 16 is the first value refused, both in a single picture and
  // inside a panel.
  colour.at(1, 1).fg = 16;
  EXPECT_THROW(picture(colour), std::invalid_argument);
  EXPECT_THROW(side_by_side({{"bad", colour, {}}}), std::invalid_argument);
  EXPECT_THROW(dos_colour_hex(16), std::invalid_argument);
}

TEST(ScreenSvg, SideBySideShowsEveryPanelUnderItsLabel) {
  CellScreen want = CellScreen::blank(25, 80), got = CellScreen::blank(25, 80);
  want.at(1, 1).ch = U'W';
  got.at(1, 1).ch = U'G';
  const std::string svg = side_by_side({{"expected <page>", want, {}}, {"actual", got, {}}});
  EXPECT_TRUE(balanced(svg)) << svg;
  EXPECT_NE(svg.find("width=\"1648\""), std::string::npos);  // 12 + 800 + 24 + 800 + 12
  EXPECT_NE(svg.find(">expected &lt;page&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">actual</text>"), std::string::npos);
  EXPECT_NE(svg.find(">W</text>"), std::string::npos);
  EXPECT_NE(svg.find(">G</text>"), std::string::npos);
  // One translate places each panel, so a further one would mean a panel too many.
  EXPECT_EQ(count(svg, "translate("), 2);
}

TEST(ScreenSvg, AGridLaysScreensOutInRowsOfItsColumns) {
  std::vector<Panel> panels;
  for (int i = 0; i < 5; ++i)
    panels.push_back({"seat " + std::to_string(i + 1), CellScreen::blank(25, 80), {}});
  const std::string svg = grid(panels, 2);
  EXPECT_TRUE(balanced(svg)) << svg;
  // Two columns of 800 and three rows of 28 + 500, 12 around and 24 between.
  EXPECT_NE(svg.find("width=\"1648\" height=\"1656\""), std::string::npos) << svg.substr(0, 300);
  // Across: 12 + 800 + 24 = 836. Down: 12 + 528 + 24 reaches the second row, and 28 more for the
  // label gives 592, where the screen itself begins.
  EXPECT_NE(svg.find("translate(836 592)"), std::string::npos);  // seat 4: second row, second column
  EXPECT_NE(svg.find("translate(12 1144)"), std::string::npos);  // seat 5 starts the third row
  EXPECT_NE(svg.find(">seat 5</text>"), std::string::npos);
  // Zero columns cannot hold a panel and is refused, while an empty list of panels still gives a
  // well-formed picture.
  EXPECT_THROW(grid(panels, 0), std::invalid_argument);
  EXPECT_TRUE(balanced(grid({}, 3)));
}

}  // namespace
}  // namespace corvelle::screen_svg
