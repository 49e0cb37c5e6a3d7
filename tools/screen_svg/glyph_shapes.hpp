#pragma once
// The line and block glyphs of code page 437 as rectangles inside one cell,
// so that a frame's lines meet their neighbours' exactly.
#include <optional>
#include <vector>

namespace corvelle::screen_svg {

// Cell geometry in picture units.
inline constexpr int kCellWidth = 10;
inline constexpr int kCellHeight = 20;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// Painted in order: each layer in the cell's foreground or background colour.
struct ShapeLayer {
  bool background = false;
  int opacity_percent = 100;
  std::vector<Rect> rects;
};

// The glyph's layers, or nothing when the glyph is ordinary text.
std::optional<std::vector<ShapeLayer>> glyph_shape(char32_t ch);

}  // namespace corvelle::screen_svg
