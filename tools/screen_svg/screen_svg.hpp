#pragma once
// A text screen as an SVG picture: cells of Unicode glyphs in the 16 DOS
// colours, drawn as the PC showed them (line and block glyphs as geometry, so
// frames join whatever font the viewer has). It knows nothing of terminals:
// whoever has a screen of cells (the end-to-end harness, the pictures tool,
// a teacher's grid) fills a CellScreen and asks for the picture.
#include <cstdint>
#include <string>
#include <vector>

namespace corvelle::screen_svg {

struct CellPicture {
  char32_t ch = U' ';
  std::uint8_t fg = 7;  // DOS colour 0-15
  std::uint8_t bg = 0;  // DOS colour 0-15
  bool blink = false;
  bool operator==(const CellPicture&) const = default;
};

// rows x cols cells, row by row; positions count from 1.
struct CellScreen {
  int rows = 0;
  int cols = 0;
  std::vector<CellPicture> cells;

  static CellScreen blank(int rows, int cols);
  CellPicture& at(int row, int col);
  const CellPicture& at(int row, int col) const;
};

struct Position {
  int row = 0;
  int col = 0;
  bool operator==(const Position&) const = default;
};

enum class BlinkShown {
  Animated,  // a second frame without the blinking glyphs, as the screen blinks
  Marked,    // one still frame, a dashed line under every blinking cell
};

struct PictureOptions {
  BlinkShown blink = BlinkShown::Animated;
  bool cursor_shown = false;  // an underline cursor at `cursor`
  Position cursor{};
  std::vector<Position> outlined;  // cells framed in a warning colour (differences)
  std::string title;               // the picture's <title>, for viewers and readers
};

// The 16 DOS colours as "#RRGGBB".
const char* dos_colour_hex(int index);

// The whole picture, an SVG document. Throws std::invalid_argument for a
// screen whose cells do not match its size or a colour outside 0-15.
std::string picture(const CellScreen& screen, const PictureOptions& options = {});

struct Panel {
  std::string label;  // shown above the screen
  CellScreen screen;
  PictureOptions options;
};

// Several screens in one picture, left to right, each under its label.
std::string side_by_side(const std::vector<Panel>& panels);

// Screens in rows of `columns`, each under its label (a class's screens at a
// glance). Throws std::invalid_argument for fewer than one column.
std::string grid(const std::vector<Panel>& panels, int columns);

}  // namespace corvelle::screen_svg
