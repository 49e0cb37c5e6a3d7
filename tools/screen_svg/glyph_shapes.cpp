#include "screen_svg/glyph_shapes.hpp"

#include <array>

namespace corvelle::screen_svg {

namespace {

// How a line glyph leaves its cell's centre on each side: 0 none, 1 single,
// 2 double.
struct Arms {
  char32_t ch;
  int up, down, left, right;
};

constexpr std::array<Arms, 40> kLines = {{
    {U'─', 0, 0, 1, 1}, {U'│', 1, 1, 0, 0}, {U'┌', 0, 1, 0, 1}, {U'┐', 0, 1, 1, 0}, {U'└', 1, 0, 0, 1},
    {U'┘', 1, 0, 1, 0}, {U'├', 1, 1, 0, 1}, {U'┤', 1, 1, 1, 0}, {U'┬', 0, 1, 1, 1}, {U'┴', 1, 0, 1, 1},
    {U'┼', 1, 1, 1, 1}, {U'═', 0, 0, 2, 2}, {U'║', 2, 2, 0, 0}, {U'╒', 0, 1, 0, 2}, {U'╓', 0, 2, 0, 1},
    {U'╔', 0, 2, 0, 2}, {U'╕', 0, 1, 2, 0}, {U'╖', 0, 2, 1, 0}, {U'╗', 0, 2, 2, 0}, {U'╘', 1, 0, 0, 2},
    {U'╙', 2, 0, 0, 1}, {U'╚', 2, 0, 0, 2}, {U'╛', 1, 0, 2, 0}, {U'╜', 2, 0, 1, 0}, {U'╝', 2, 0, 2, 0},
    {U'╞', 1, 1, 0, 2}, {U'╟', 2, 2, 0, 1}, {U'╠', 2, 2, 0, 2}, {U'╡', 1, 1, 2, 0}, {U'╢', 2, 2, 1, 0},
    {U'╣', 2, 2, 2, 0}, {U'╤', 0, 1, 2, 2}, {U'╥', 0, 2, 1, 1}, {U'╦', 0, 2, 2, 2}, {U'╧', 1, 0, 2, 2},
    {U'╨', 2, 0, 1, 1}, {U'╩', 2, 0, 2, 2}, {U'╪', 1, 1, 2, 2}, {U'╫', 2, 2, 1, 1}, {U'╬', 2, 2, 2, 2},
}};

constexpr int kCx = kCellWidth / 2;
constexpr int kCy = kCellHeight / 2;
constexpr int kHalfLine = 1;  // a line is 2 units wide
constexpr int kGap = 2;       // a double line's strokes lie this far either side of the centre

enum class Side { Up, Down, Left, Right };

// A bar of half-width hw from the edge on `side` to `reach` past the centre.
Rect arm(Side side, int reach, int hw) {
  switch (side) {
    case Side::Up:
      return {kCx - hw, 0, 2 * hw, kCy + reach};
    case Side::Down:
      return {kCx - hw, kCy - reach, 2 * hw, kCellHeight - (kCy - reach)};
    case Side::Left:
      return {0, kCy - hw, kCx + reach, 2 * hw};
    case Side::Right:
      return {kCx - reach, kCy - hw, kCellWidth - (kCx - reach), 2 * hw};
  }
  return {};
}

std::vector<ShapeLayer> line_shape(const Arms& a) {
  struct Side4 {
    Side side;
    int kind, opposite, across1, across2;
  };
  const Side4 sides[4] = {
      {Side::Up, a.up, a.down, a.left, a.right},
      {Side::Down, a.down, a.up, a.left, a.right},
      {Side::Left, a.left, a.right, a.up, a.down},
      {Side::Right, a.right, a.left, a.up, a.down},
  };
  // A double line is a wide bar with a channel cut along it; where it meets
  // another double line the bars reach past the centre and turn corners.
  // Single lines come last, so a channel never cuts them.
  ShapeLayer bars, channels{true, 100, {}}, singles;
  for (const Side4& s : sides) {
    const bool across_double = s.across1 == 2 || s.across2 == 2;
    if (s.kind == 2) {
      // A double line that ends at a single one (or nowhere) closes with a
      // cap the single line's width; one that goes straight on stays open.
      const int channel_reach = across_double ? kGap - kHalfLine : s.opposite == 2 ? 0 : -kHalfLine;
      bars.rects.push_back(arm(s.side, across_double ? kGap + kHalfLine : kHalfLine, kGap + kHalfLine));
      channels.rects.push_back(arm(s.side, channel_reach, kGap - kHalfLine));
    } else if (s.kind == 1) {
      // A single line that goes on through the cell crosses everything; one
      // that ends here meets a double line at its nearer stroke.
      const bool through = s.opposite == 1;
      const int reach = !through && across_double ? -(kGap - kHalfLine) : kHalfLine;
      singles.rects.push_back(arm(s.side, reach, kHalfLine));
    }
  }
  std::vector<ShapeLayer> out;
  for (ShapeLayer* l : {&bars, &channels, &singles})
    if (!l->rects.empty()) out.push_back(std::move(*l));
  return out;
}

ShapeLayer filled(Rect r, int opacity_percent = 100) { return {false, opacity_percent, {r}}; }

}  // namespace

std::optional<std::vector<ShapeLayer>> glyph_shape(char32_t ch) {
  for (const Arms& a : kLines)
    if (a.ch == ch) return line_shape(a);
  constexpr int W = kCellWidth, H = kCellHeight;
  switch (ch) {
    case U'█':
      return std::vector{filled({0, 0, W, H})};
    case U'▀':
      return std::vector{filled({0, 0, W, H / 2})};
    case U'▄':
      return std::vector{filled({0, H / 2, W, H - H / 2})};
    case U'▌':
      return std::vector{filled({0, 0, W / 2, H})};
    case U'▐':
      return std::vector{filled({W / 2, 0, W - W / 2, H})};
    case U'░':
      return std::vector{filled({0, 0, W, H}, 25)};
    case U'▒':
      return std::vector{filled({0, 0, W, H}, 50)};
    case U'▓':
      return std::vector{filled({0, 0, W, H}, 75)};
    default:
      return std::nullopt;
  }
}

}  // namespace corvelle::screen_svg
