/*
 * Keeps a grid of what a terminal program has drawn and turns it back into escape sequences or
 * plain cells. feed() passes bytes to libvterm, which calls back into VtScreenCallbacks while it
 * parses, and those callbacks change the cells, the pen and the cursor. A cell holds an index into
 * pens_ and, for some glyphs, one into clusters_, so a table may be renumbered only together with
 * the cells that point into it. repaint(), cell() and row_text() read this state and change
 * nothing.
 */
#include "runs/vt_screen.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "text/utf8.hpp"

namespace classroom {

namespace {

// ANSI numbers its colours with red as bit 0 and blue as bit 2, DOS the other way round, so the
// table swaps those bits: 1 (red) becomes 4, 3 (yellow) becomes 6.
constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
constexpr std::uint32_t kRightHalfShown = 0xFFFFFFFF;  // as libvterm shows a wide glyph's right half
// A screen holds at most one glyph per cell, so a table this long always has
// room again once the unused are dropped.
constexpr std::size_t kMaxClusters = 4096;
// 25 x 80 = 2000 cells, fewer than the 2048 pens or 4096 clusters the tables may hold.
constexpr std::size_t kCells = static_cast<std::size_t>(kRunRows) * kRunCols;

// The separator comes first because sgr_of has already written the leading 0.
void append_number(std::string& out, int n) {
  out += ';';
  out += std::to_string(n);
}

// The default test must come first: a default colour also has an indexed or RGB type, and would
// otherwise be sent as that fixed colour. Foreground index 9 gives ";91", index 200 gives
// ";38;5;200".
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

// The type holds the default flags as well as the kind, so a default colour differs from an
// explicit colour with the same value.
bool same_colour(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Index 9, bright red, splits into 1 and the bright bit 8: the table gives 4, and 4 + 8 = 12. RGB
// colours and indexes above 15 have no DOS number here and read as the defaults.
int dos_colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return foreground ? 7 : 0;
  return kAnsiToDos[c.indexed.idx & 7] + (c.indexed.idx & 8);
}

}  // namespace

void append_utf8(std::string& out, char32_t c) { corvelle::utf8::append(out, c); }

// libvterm's state layer reads the bytes and says what they draw.
struct VtScreenCallbacks {
  static VtScreen& self(void* user) { return *static_cast<VtScreen*>(user); }

  // The pen as a terminal is told it; `reverse` includes the whole screen's.
  static std::string sgr_of(const VtScreen::Pen& p, bool reverse) {
    // Starting with 0 switches every attribute off, so the sequence is right whatever pen the
    // terminal had before. Double and curly underlines are both sent as a plain one.
    std::string out = "\x1b[0";
    if (p.bold) out += ";1";
    if (p.italic) out += ";3";
    if (p.underline) out += ";4";
    if (p.blink) out += ";5";
    if (reverse) out += ";7";
    append_colour(out, p.fg, true);
    append_colour(out, p.bg, false);
    return out + "m";
  }

  // Leaves out guarded, which does not change how a cell looks, so repaint() sends no new sequence
  // for it. The pen table has to tell the two apart and uses same_entry.
  static bool same_pen(const VtScreen::Pen& a, const VtScreen::Pen& b) {
    return same_colour(a.fg, b.fg) && same_colour(a.bg, b.bg) && a.bold == b.bold &&
           a.underline == b.underline && a.italic == b.italic && a.blink == b.blink && a.reverse == b.reverse;
  }

  static bool same_entry(const VtScreen::Pen& a, const VtScreen::Pen& b) {
    return same_pen(a, b) && a.guarded == b.guarded;
  }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    VtScreen& s = self(user);
    if (pos.row < 0 || pos.row >= kRunRows || pos.col < 0 || pos.col >= kRunCols) return 0;
    VtScreen::Glyph g{};
    // A glyph that fills the array has no zero after it, so the length is tested before the
    // character.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i) g[i] = info->chars[i];
    bool guarded = info->protected_cell != 0;
    VtScreen::Cell& cell = s.at(pos.row, pos.col);
    if (g[0] == 0) {
      // Nothing drawn: the cell keeps its pen but is protected or not.
      VtScreen::Pen kept = s.pens_[cell.pen()];
      kept.guarded = guarded;
      std::uint16_t pen = s.intern(kept);
      cell = VtScreen::Cell::of(0, pen);
    } else {
      // One code point within Unicode is stored as itself. An e followed by a combining accent
      // goes to the table instead, and at index 3 the cell holds 0x110003.
      std::uint32_t ch =
          g[1] == 0 && g[0] <= kLastCodePoint ? g[0] : VtScreen::kFirstCluster + s.cluster_index(g);
      std::uint16_t pen = s.pen_index(guarded);
      cell = VtScreen::Cell::of(ch, pen);
    }
    // The rest of a wide glyph is marked as right half and keeps its own pen. A glyph that would
    // pass the last column is cut there.
    for (int col = 1; col < info->width && pos.col + col < kRunCols; ++col) {
      VtScreen::Cell& half = s.at(pos.row, pos.col + col);
      half = VtScreen::Cell::of(VtScreen::kRightHalf, half.pen());
    }
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    VtScreen& s = self(user);
    // libvterm counts from 0, while escape sequences and cell() count from 1.
    s.cursor_row_ = pos.row + 1;
    s.cursor_col_ = pos.col + 1;
    return 1;
  }

  // Cells move as they stand (vterm_scroll_rect orders the rows).
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    VtScreen& s = self(user);
    int cols = src.end_col - src.start_col;
    // Positive when the content moves up: scrolling by one line has src row 1 and dest row 0,
    // which gives 1.
    int downward = src.start_row - dest.start_row;
    auto move_row = [&](int row) {
      std::memmove(&s.at(row, dest.start_col), &s.at(row + downward, src.start_col),
                   static_cast<std::size_t>(cols) * sizeof(VtScreen::Cell));
    };
    // Content moving down is copied from the bottom row up, or a row would be overwritten before
    // it had been read. memmove takes care of overlap within one row.
    if (downward < 0)
      for (int row = dest.end_row - 1; row >= dest.start_row; --row) move_row(row);
    else
      for (int row = dest.start_row; row < dest.end_row; ++row) move_row(row);
    return 1;
  }

  static int erase(VTermRect rect, int selective, void* user) {
    self(user).erase(rect, selective != 0);
    return 1;
  }

  static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    VtScreen& s = self(user);
    VtScreen::Pen& p = s.pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        p.bold = val->boolean ? 1 : 0;
        break;
      case VTERM_ATTR_UNDERLINE:
        p.underline = static_cast<std::uint8_t>(val->number & 3);
        break;
      case VTERM_ATTR_ITALIC:
        p.italic = val->boolean ? 1 : 0;
        break;
      case VTERM_ATTR_BLINK:
        p.blink = val->boolean ? 1 : 0;
        break;
      case VTERM_ATTR_REVERSE:
        p.reverse = val->boolean ? 1 : 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        p.fg = val->color;
        break;
      case VTERM_ATTR_BACKGROUND:
        p.bg = val->color;
        break;
      case VTERM_ATTR_STRIKE:
      case VTERM_ATTR_FONT:
        return 1;  // nothing shown here draws them
      default:
        return 0;
    }
    // The pen has changed, so its remembered indexes no longer fit; pen_index() looks it up again
    // when a cell next needs it.
    s.pen_at_[0] = s.pen_at_[1] = -1;
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    VtScreen& s = self(user);
    switch (prop) {
      // One screen only: the alternate one is refused, and the program
      // keeps drawing on this one.
      case VTERM_PROP_ALTSCREEN:
        // Returning 0 tells libvterm the property was refused; leaving the alternate screen is
        // accepted.
        return val->boolean ? 0 : 1;
      case VTERM_PROP_REVERSE:
        s.reverse_video_ = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        s.cursor_visible_ = val->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }

  // A line made double width keeps only its left half.
  static int setlineinfo(int row, const VTermLineInfo* now, const VTermLineInfo* was, void* user) {
    // Acts on the change to double width alone, so a line that is already double is not erased
    // again. Columns 40 to 79 are cleared.
    if (now->doublewidth && !was->doublewidth)
      self(user).erase({row, row + 1, kRunCols / 2, kRunCols}, false);
    return 1;
  }

  // Built on first use and shared by all screens; the user pointer tells them apart. Callbacks not
  // set here stay null.
  static const VTermStateCallbacks* table() {
    static const VTermStateCallbacks callbacks = [] {
      VTermStateCallbacks cb{};
      cb.putglyph = &putglyph;
      cb.movecursor = &movecursor;
      cb.moverect = &moverect;
      cb.erase = &erase;
      cb.setpenattr = &setpenattr;
      cb.settermprop = &settermprop;
      cb.setlineinfo = &setlineinfo;
      return cb;
    }();
    return &callbacks;
  }
};

VtScreen::VtScreen() : cells_(kCells) {
  vt_ = vterm_new(kRunRows, kRunCols);
  if (!vt_) throw std::runtime_error("no memory for a terminal screen");
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, VtScreenCallbacks::table(), this);
  // The hard reset erases the grid through the callbacks, which puts the first pen in pens_. Until
  // then the cells point at pen 0 of an empty table, so cells_ must exist and the callbacks must
  // be set before this call.
  vterm_state_reset(state_, 1);
  // Answers to the program's queries come from the browser's terminal, so
  // this copy never answers: vterm's output is left unread and dropped.
}

// The state belongs to the VTerm and is freed with it.
VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
  // The callbacks run inside vterm_input_write, so the grid is up to date when feed() returns.
  pieces_.pass(bytes, [this](std::string_view whole) { vterm_input_write(vt_, whole.data(), whole.size()); });
  char drop[256];
  while (vterm_output_read(vt_, drop, sizeof drop) > 0) {}
}

void VtScreen::erase(VTermRect rect, bool selective) {
  std::uint16_t pen = 0;
  bool have_pen = false;
  for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, kRunRows); ++row)
    for (int col = std::max(rect.start_col, 0); col < std::min(rect.end_col, kRunCols); ++col) {
      Cell& c = at(row, col);
      if (selective && pens_[c.pen()].guarded) continue;
      // The pen is looked up at the first cell that needs it, so an erase that spares every cell
      // adds nothing to the table. Nothing else in the loop calls intern(), so the index stays
      // valid to the end.
      if (!have_pen) {
        pen = pen_index(false);
        have_pen = true;
      }
      c = Cell::of(0, pen);
    }
}

std::uint16_t VtScreen::pen_index(bool guarded) {
  if (pen_at_[guarded] < 0) {
    Pen p = pen_;
    p.guarded = guarded ? 1 : 0;
    std::uint16_t found = intern(p);
    // Stored after intern() returns, because dropping unused pens sets both entries back to -1.
    pen_at_[guarded] = found;
  }
  return static_cast<std::uint16_t>(pen_at_[guarded]);
}

// The argument must not refer into pens_, which may be replaced before it is added; both callers
// pass a local copy.
std::uint16_t VtScreen::intern(const Pen& p) {
  auto found = std::find_if(pens_.begin(), pens_.end(),
                            [&](const Pen& q) { return VtScreenCallbacks::same_entry(p, q); });
  if (found == pens_.end()) {
    if (pens_.size() >= kMaxPens) drop_unused_pens();
    pens_.push_back(p);
    found = std::prev(pens_.end());
  }
  return static_cast<std::uint16_t>(found - pens_.begin());
}

// Glyphs are compared over the whole array, so the places after the last character must be zero.
// The highest stored value is 0x110000 + 4095 = 0x110FFF, below kRightHalf.
std::uint32_t VtScreen::cluster_index(const Glyph& g) {
  auto found = std::find(clusters_.begin(), clusters_.end(), g);
  if (found == clusters_.end()) {
    if (clusters_.size() >= kMaxClusters) drop_unused_clusters();
    clusters_.push_back(g);
    found = std::prev(clusters_.end());
  }
  return static_cast<std::uint32_t>(found - clusters_.begin());
}

// Pens get new numbers in the order the cells first use them: cells with pens 5, 2, 5 end with 0,
// 1, 0.
void VtScreen::drop_unused_pens() {
  std::vector<int> renumbered(pens_.size(), -1);
  std::vector<Pen> kept;
  for (Cell& c : cells_) {
    int& to = renumbered[c.pen()];
    if (to < 0) {
      to = static_cast<int>(kept.size());
      kept.push_back(pens_[c.pen()]);
    }
    c = Cell::of(c.ch(), static_cast<std::uint16_t>(to));
  }
  pens_ = std::move(kept);
  // The program's pen may have moved or been dropped if no cell used it.
  pen_at_[0] = pen_at_[1] = -1;
}

void VtScreen::drop_unused_clusters() {
  std::vector<int> renumbered(clusters_.size(), -1);
  std::vector<Glyph> kept;
  for (Cell& c : cells_) {
    // kRightHalf is larger than kFirstCluster, so it has to be excluded by name or it would index
    // far past the table.
    if (c.ch() < kFirstCluster || c.ch() == kRightHalf) continue;
    int& to = renumbered[c.ch() - kFirstCluster];
    if (to < 0) {
      to = static_cast<int>(kept.size());
      kept.push_back(clusters_[c.ch() - kFirstCluster]);
    }
    c = Cell::of(kFirstCluster + static_cast<std::uint32_t>(to), c.pen());
  }
  clusters_ = std::move(kept);
}

VtScreen::Glyph VtScreen::glyph_of(Cell c) const {
  if (c.ch() == kRightHalf) return {kRightHalfShown};
  if (c.ch() >= kFirstCluster) return clusters_[c.ch() - kFirstCluster];
  return {c.ch()};
}

std::string VtScreen::repaint() const {
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  int pen = -1;
  for (int r = 0; r < kRunRows; ++r) {
    // Each row is addressed by itself, so the result does not depend on how the terminal wraps
    // after the last column.
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < kRunCols; ++c) {
      Cell cell = at(r, c);
      const Pen& p = pens_[cell.pen()];
      // Different indexes may still look the same, so the slower comparison decides before a
      // sequence is sent.
      if (pen < 0 || (cell.pen() != pen && !VtScreenCallbacks::same_pen(p, pens_[pen]))) {
        out += VtScreenCallbacks::sgr_of(p, (p.reverse != 0) != reverse_video_);
        pen = cell.pen();
      }
      Glyph g = glyph_of(cell);
      append_utf8(out, g[0] ? static_cast<char32_t>(g[0]) : U' ');
      for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && g[i]; ++i) append_utf8(out, g[i]);
      // The terminal has moved two columns for a wide glyph, so its right half is skipped.
      if (c + 1 < kRunCols && at(r, c + 1).ch() == kRightHalf) ++c;
    }
  }
  // The program knows which pen it left set and sends colours only when they
  // change, so the terminal is given back that pen, not the last cell's.
  Pen current;
  VTermValue v{};
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &v);
  current.bold = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_ITALIC, &v);
  current.italic = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v);
  current.underline = v.number ? 1 : 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &v);
  current.blink = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &v);
  current.reverse = v.boolean ? 1 : 0;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
  current.fg = v.color;
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
  current.bg = v.color;
  out += VtScreenCallbacks::sgr_of(current, current.reverse != 0);
  out += "\x1b[" + std::to_string(cursor_row_) + ";" + std::to_string(cursor_col_) + "H";
  if (cursor_visible_) out += "\x1b[?25h";
  return out;
}

ShownCell VtScreen::cell(int row, int col) const {
  // A position outside the grid reads as a blank in the default colours.
  if (row < 1 || row > kRunRows || col < 1 || col > kRunCols) return {};
  Cell c = at(row - 1, col - 1);
  const Pen& p = pens_[c.pen()];
  std::uint32_t first = glyph_of(c)[0];
  ShownCell out;
  out.ch = first ? static_cast<char32_t>(first) : U' ';
  out.fg = dos_colour(p.fg, true);
  out.bg = dos_colour(p.bg, false);
  // The two kinds of reverse cancel out: the colours are swapped when exactly one is set.
  if ((p.reverse != 0) != reverse_video_) std::swap(out.fg, out.bg);
  out.blink = p.blink != 0;
  return out;
}

// Trailing blanks are kept, and a row outside the grid gives 80 spaces.
std::string VtScreen::row_text(int row) const {
  std::string out;
  for (int c = 1; c <= kRunCols; ++c) append_utf8(out, cell(row, c).ch);
  return out;
}

}  // namespace classroom
