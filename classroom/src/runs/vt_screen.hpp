#pragma once
// The server's own copy of what a run's terminal shows: libvterm reads
// everything the program writes, and the cells it draws are kept here, four
// bytes each, so a browser that comes back later can be repainted
// exactly, and the teacher's grid can draw it.
#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8_pieces.hpp"

namespace classroom {

constexpr int kRunRows = 25;
constexpr int kRunCols = 80;

struct ShownCell {
  char32_t ch = U' ';
  int fg = 7;  // DOS colour 0-15 (the terminal's defaults read as 7 and 0)
  int bg = 0;
  bool blink = false;
};

class VtScreen {
 public:
  VtScreen();
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes);
  // Bytes that bring a fresh terminal to exactly this screen: every cell in
  // its colours, then the cursor where it stands, shown or hidden.
  std::string repaint() const;

  ShownCell cell(int row, int col) const;  // from 1
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  std::string row_text(int row) const;  // UTF-8, for tests and logs

 private:
  corvelle::utf8::Pieces pieces_;  // a character split between two reads waits for its rest
  // What a cell is drawn with; cells share the few a screen uses.
  struct Pen {
    VTermColor fg{};
    VTermColor bg{};
    std::uint8_t bold = 0;
    std::uint8_t underline = 0;  // 0-3: none, single, double, curly
    std::uint8_t italic = 0;
    std::uint8_t blink = 0;
    std::uint8_t reverse = 0;
    std::uint8_t guarded = 0;  // drawn while protected: a selective erase keeps the cell
  };
  using Glyph = std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL>;  // zero after the last

  // A cell in four bytes: its character in the low kCharBits (a code point,
  // 0 when erased, kRightHalf for the right half of a wide glyph, or
  // kFirstCluster plus an index in clusters_ for a glyph with combining
  // marks or beyond Unicode), the index of its pen in pens_ above them.
  static constexpr int kCharBits = 21;
  static constexpr std::uint32_t kCharMask = (1u << kCharBits) - 1;
  static constexpr std::uint32_t kRightHalf = kCharMask;
  static constexpr std::uint32_t kFirstCluster = 0x110000;
  // One pen per cell at most, and the program's own with and without
  // protection: the table always has room once the unused are dropped.
  static constexpr std::size_t kMaxPens = std::size_t{1} << (32 - kCharBits);
  struct Cell {
    std::uint32_t bits = 0;
    std::uint32_t ch() const { return bits & kCharMask; }
    std::uint16_t pen() const { return static_cast<std::uint16_t>(bits >> kCharBits); }
    static Cell of(std::uint32_t ch, std::uint16_t pen) { return {ch | std::uint32_t{pen} << kCharBits}; }
  };

  Cell& at(int row, int col) { return cells_[static_cast<std::size_t>(row * kRunCols + col)]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>(row * kRunCols + col)]; }
  Glyph glyph_of(Cell c) const;
  std::uint16_t pen_index(bool guarded);
  std::uint16_t intern(const Pen& p);
  std::uint32_t cluster_index(const Glyph& g);
  void drop_unused_pens();
  void drop_unused_clusters();
  void erase(VTermRect rect, bool selective);

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  std::vector<Cell> cells_;
  std::vector<Pen> pens_;
  std::vector<Glyph> clusters_;
  Pen pen_;                     // the pen the program has set
  int pen_at_[2] = {-1, -1};    // its index in pens_ unprotected and protected, -1 until a cell needs it
  bool reverse_video_ = false;  // the whole screen shown in reverse
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;

  friend struct VtScreenCallbacks;
};

void append_utf8(std::string& out, char32_t c);

}  // namespace classroom
