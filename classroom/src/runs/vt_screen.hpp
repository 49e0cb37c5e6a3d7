#pragma once
// The server's own copy of what a run's terminal shows: everything the
// program writes goes through libvterm, so a browser that comes back later
// can be repainted exactly, and the teacher's grid can draw it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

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
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;

  friend struct VtScreenCallbacks;
};

void append_utf8(std::string& out, char32_t c);

}  // namespace classroom
