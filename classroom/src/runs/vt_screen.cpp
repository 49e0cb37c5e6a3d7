#include "runs/vt_screen.hpp"

#include <vterm.h>

#include <stdexcept>

#include "text/utf8.hpp"

namespace classroom {

namespace {

constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  out += ';';
  out += std::to_string(n);
}

void append_colour(std::string& out, const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    append_number(out, foreground ? 39 : 49);
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    int i = c.indexed.idx;
    if (i < 8) {
      append_number(out, (foreground ? 30 : 40) + i);
    } else if (i < 16) {
      append_number(out, (foreground ? 90 : 100) + i - 8);
    } else {
      append_number(out, foreground ? 38 : 48);
      append_number(out, 5);
      append_number(out, i);
    }
  } else {
    append_number(out, foreground ? 38 : 48);
    append_number(out, 2);
    append_number(out, c.rgb.red);
    append_number(out, c.rgb.green);
    append_number(out, c.rgb.blue);
  }
}

bool same_colour(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

bool same_pen(const VTermScreenCell& a, const VTermScreenCell& b) {
  return same_colour(a.fg, b.fg) && same_colour(a.bg, b.bg) && a.attrs.bold == b.attrs.bold &&
         a.attrs.underline == b.attrs.underline && a.attrs.blink == b.attrs.blink &&
         a.attrs.reverse == b.attrs.reverse && a.attrs.italic == b.attrs.italic;
}

std::string sgr_of(const VTermScreenCell& c) {
  std::string out = "\x1b[0";
  if (c.attrs.bold) out += ";1";
  if (c.attrs.italic) out += ";3";
  if (c.attrs.underline) out += ";4";
  if (c.attrs.blink) out += ";5";
  if (c.attrs.reverse) out += ";7";
  append_colour(out, c.fg, true);
  append_colour(out, c.bg, false);
  return out + "m";
}

int dos_colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return foreground ? 7 : 0;
  return kAnsiToDos[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

}  // namespace

void append_utf8(std::string& out, char32_t c) { corvelle::utf8::append(out, c); }

struct VtScreenCallbacks {
  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    self->cursor_row_ = pos.row + 1;
    self->cursor_col_ = pos.col + 1;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtScreen*>(user)->cursor_visible_ = val->boolean != 0;
    return 1;
  }
};

VtScreen::VtScreen() {
  vt_ = vterm_new(kRunRows, kRunCols);
  if (!vt_) throw std::runtime_error("no memory for a terminal screen");
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.movecursor = &VtScreenCallbacks::movecursor;
    cb.settermprop = &VtScreenCallbacks::settermprop;
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  // Answers to the program's queries come from the browser's terminal, so
  // this copy never answers: vterm's output is left unread and dropped.
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
  char drop[256];
  while (vterm_output_read(vt_, drop, sizeof drop) > 0) {}
}

std::string VtScreen::repaint() const {
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  VTermScreenCell pen{};
  bool have_pen = false;
  for (int r = 0; r < kRunRows; ++r) {
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < kRunCols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, {r, c}, &cell);
      if (!have_pen || !same_pen(cell, pen)) {
        out += sgr_of(cell);
        pen = cell;
        have_pen = true;
      }
      char32_t ch = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
      append_utf8(out, ch);
      for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) append_utf8(out, cell.chars[i]);
      if (cell.width > 1) c += cell.width - 1;
    }
  }
  // The program knows which pen it left set and sends colours only when they
  // change, so the terminal is given back that pen, not the last cell's.
  VTermState* state = vterm_obtain_state(vt_);
  VTermScreenCell current{};
  VTermValue v{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
  current.attrs.bold = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &v);
  current.attrs.italic = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
  current.attrs.underline = v.number ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
  current.attrs.blink = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
  current.attrs.reverse = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  current.fg = v.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  current.bg = v.color;
  out += sgr_of(current);
  out += "\x1b[" + std::to_string(cursor_row_) + ";" + std::to_string(cursor_col_) + "H";
  if (cursor_visible_) out += "\x1b[?25h";
  return out;
}

ShownCell VtScreen::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, {row - 1, col - 1}, &c);
  ShownCell out;
  out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
  out.fg = dos_colour(c.fg, true);
  out.bg = dos_colour(c.bg, false);
  if (c.attrs.reverse) std::swap(out.fg, out.bg);
  out.blink = c.attrs.blink != 0;
  return out;
}

std::string VtScreen::row_text(int row) const {
  std::string out;
  for (int c = 1; c <= kRunCols; ++c) append_utf8(out, cell(row, c).ch);
  return out;
}

}  // namespace classroom
