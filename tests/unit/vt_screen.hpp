#pragma once
// A terminal emulator that renderer output is fed into, read back cell by
// cell in DOS terms (libvterm, which erases in the current colours).
#include <vterm.h>

#include "../e2e/vterm_dos.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace corvelle {

// A terminal emulator that the renderer's output is fed into, read back cell
// by cell in DOS terms.
class Vt {
 public:
  Vt(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Vt() { vterm_free(vt_); }
  Vt(const Vt&) = delete;
  Vt& operator=(const Vt&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Every cell made non-blank, as a previous program might leave it.
  void scribble() {
    std::string junk = "\x1b[H\x1b[41;33m";
    for (int r = 1; r <= rows_; ++r) {
      junk += "\x1b[" + std::to_string(r) + ";1H" + std::string(static_cast<std::size_t>(cols_), '#');
    }
    junk += "\x1b[0m\x1b[3;3H";
    feed(junk);
    pushed_lines = 0;
  }

  char32_t glyph(int r, int c) const {
    VTermScreenCell cell = at(r, c);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  // The cell's attribute byte as DOS has it; -1 for colours outside the 16.
  int attr(int r, int c) const {
    VTermScreenCell cell = at(r, c);
    return e2e::dos_attribute(e2e::dos_colour(cell.fg, true), e2e::dos_colour(cell.bg, false),
                              cell.attrs.blink);
  }
  std::pair<int, int> cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row + 1, p.col + 1};
  }

  // Where two terminals differ: every cell's glyph (an erased cell is a
  // blank), colours and attributes, the cursor's place and visibility, and
  // scrolling; "" when they show the same.
  std::string first_difference(const Vt& o) const {
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= cols_; ++c) {
        VTermScreenCell a = at(r, c), b = o.at(r, c);
        auto where = " at " + std::to_string(r) + "," + std::to_string(c);
        if (glyph(r, c) != o.glyph(r, c)) return "glyph" + where;
        if (a.width != b.width) return "width" + where;
        if (!vterm_color_is_equal(&a.fg, &b.fg) || !vterm_color_is_equal(&a.bg, &b.bg))
          return "colour" + where;
        if (a.attrs.bold != b.attrs.bold || a.attrs.underline != b.attrs.underline ||
            a.attrs.italic != b.attrs.italic || a.attrs.blink != b.attrs.blink ||
            a.attrs.reverse != b.attrs.reverse || a.attrs.strike != b.attrs.strike)
          return "attributes" + where;
      }
    }
    if (cursor() != o.cursor()) return "cursor place";
    if (cursor_visible != o.cursor_visible) return "cursor visibility";
    if (pushed_lines != o.pushed_lines) return "scrolling";
    return {};
  }

  bool cursor_visible = true;
  int pushed_lines = 0;  // rows scrolled off the top

 private:
  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;

  VTermScreenCell at(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
    return cell;
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursor_visible = val->boolean;
    return 1;
  }
  static int pushline(int, const VTermScreenCell*, void* user) {
    ++static_cast<Vt*>(user)->pushed_lines;
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr,   &settermprop,
                                                      nullptr, nullptr, &pushline, nullptr};
};

}  // namespace corvelle
