#include "platform/term/renderer.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "platform/text/glyphs.hpp"
#include "platform/term/memory_tty.hpp"

namespace corvelle {
namespace {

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
    int fg = dos_colour(cell.fg), bg = dos_colour(cell.bg);
    if (fg < 0 || bg < 0 || bg > 7) return -1;
    return fg | bg << 4 | (cell.attrs.blink ? 0x80 : 0);
  }
  std::pair<int, int> cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row + 1, p.col + 1};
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

  static int dos_colour(const VTermColor& col) {
    if (!VTERM_COLOR_IS_INDEXED(&col) || VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col))
      return -1;
    static constexpr int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to DOS order
    int idx = col.indexed.idx;
    if (idx > 15) return -1;
    return kDos[idx & 7] | (idx & 8);
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursor_visible = val->boolean;
    return 1;
  }
  static int pushline(int, const VTermScreenCell*, void* user) {
    ++static_cast<Vt*>(user)->pushed_lines;
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, &settermprop,
                                                      nullptr, nullptr, &pushline, nullptr};
};

// A frame that uses every code and every attribute, with something in the
// last column of every row.
Frame busy_frame() {
  Frame f;
  for (int i = 0; i < 256; ++i) {
    f.at(1 + i / 80, 1 + i % 80) = Cell{static_cast<std::uint8_t>(i), 0x07};
    f.at(5 + i / 80, 1 + i % 80) = Cell{'A', static_cast<std::uint8_t>(i)};
  }
  for (int r = 1; r <= kRows; ++r) f.at(r, kCols) = Cell{static_cast<std::uint8_t>('a' + r), 0x1E};
  f.at(kRows, kCols) = Cell{'Z', 0xF0};
  return f;
}

void expect_shows(const Vt& vt, const Frame& f, int rows = kRows, int cols = kCols) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = f.at(r, c);
      char32_t want = cell.ch == 0 ? U' ' : cp437_glyph(cell.ch);
      ASSERT_EQ(vt.glyph(r, c), want) << "glyph at " << r << "," << c;
      ASSERT_EQ(vt.attr(r, c), cell.attr) << "attribute at " << r << "," << c;
    }
  }
}

struct RendererTest : ::testing::Test {
  MemoryTty tty;
  Renderer renderer;
  Vt vt{25, 80};

  void SetUp() override { vt.scribble(); }

  // One flush; its bytes go to the emulator.
  std::string flush(const Frame& f) {
    std::size_t from = tty.output.size();
    renderer.flush(f, tty);
    std::string out = tty.output.substr(from);
    vt.feed(out);
    return out;
  }
};

TEST_F(RendererTest, FirstFlushErasesAndPaintsEveryCellInOneWrite) {
  Frame f = busy_frame();
  std::string out = flush(f);
  EXPECT_EQ(tty.writes, 1);
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0;37;40m\x1b[H\x1b[2J", 0), 0u) << "erases in attribute 07 first";
  expect_shows(vt, f);
  EXPECT_FALSE(vt.cursor_visible);
  EXPECT_EQ(vt.pushed_lines, 0) << "column 80 and the last cell never scroll";
}

TEST_F(RendererTest, AFreshBlankScreenReallyReachesTheTerminal) {
  flush(Frame{});
  expect_shows(vt, Frame{});
}

TEST_F(RendererTest, AttributesAsSgr) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x70, "\x1b[0;30;47m"},   {0xF0, "\x1b[0;5;30;47m"},
      {0x1E, "\x1b[0;93;44m"},   {0x4C, "\x1b[0;91;41m"},   {0x23, "\x1b[0;36;42m"},
      {0x08, "\x1b[0;90;40m"},   {0x6F, "\x1b[0;97;43m"},   {0x95, "\x1b[0;5;35;44m"},
  };
  for (const auto& c : cases) {
    Frame f;
    f.at(2, 2) = Cell{'x', c.attr};
    Renderer r;
    r.adopt(Frame{});
    EXPECT_EQ(r.render(f, {}), std::string("\x1b[2;2H") + c.sgr + "x\x1b[?25l\x1b[1;1H") << int(c.attr);
  }
}

TEST_F(RendererTest, NoRawControlByteReachesTheTerminal) {
  Frame f = busy_frame();
  std::string out = flush(f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '[') << "at " << i;
    } else {
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "byte " << int(b) << " at " << i;
    }
  }
}

TEST_F(RendererTest, NothingChangedWritesNothing) {
  Frame f = busy_frame();
  flush(f);
  EXPECT_EQ(flush(f), "");
  f.row = 9;  // a hidden cursor may move unseen
  EXPECT_EQ(flush(f), "");
  EXPECT_EQ(tty.writes, 1);
}

TEST_F(RendererTest, OnlyTheDifferenceIsWritten) {
  Frame f = busy_frame();
  flush(f);
  f.at(12, 40) = Cell{'Q', 0x70};
  f.at(12, 41) = Cell{'R', 0x70};
  std::string out = flush(f);
  // The hidden cursor is put back on its cell after the change.
  EXPECT_EQ(out, "\x1b[12;40H\x1b[0;30;47mQR\x1b[?25l\x1b[" + std::to_string(f.row) + ";" +
                     std::to_string(f.col) + "H");
  expect_shows(vt, f);
}

TEST_F(RendererTest, CursorShownHiddenAndMoved) {
  Frame f;
  f.cursor_shown = true;
  f.row = 8;
  f.col = 21;
  std::string out = flush(f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 21));
  EXPECT_TRUE(out.ends_with("\x1b[8;21H\x1b[?25h"));

  f.col = 22;
  EXPECT_EQ(flush(f), "\x1b[8;22H\x1b[?25h");
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 22));

  f.at(8, 21) = Cell{'E', 0x07};
  out = flush(f);
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u) << "hidden while cells are painted";
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(8, 22));

  f.cursor_shown = false;
  EXPECT_EQ(flush(f), "\x1b[?25l");
  EXPECT_FALSE(vt.cursor_visible);
}

TEST_F(RendererTest, CursorInTheLastCell) {
  Frame f = busy_frame();
  f.cursor_shown = true;
  f.row = kRows;
  f.col = kCols;
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(vt.cursor(), std::make_pair(kRows, kCols));
  EXPECT_EQ(vt.pushed_lines, 0);
}

TEST_F(RendererTest, ChangesInColumn80NeverWrapOrScroll) {
  Frame f = busy_frame();
  flush(f);
  for (int r = 1; r <= kRows; ++r) {
    f.at(r, kCols) = Cell{'*', 0x47};
    if (r < kRows) f.at(r + 1, 1) = Cell{'+', 0x07};
  }
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(vt.pushed_lines, 0);
}

TEST_F(RendererTest, FirstFlushErasesALargerTerminal) {
  Vt big(30, 100);
  big.scribble();
  tty.term_size = {30, 100};
  Frame f = busy_frame();
  renderer.flush(f, tty);
  big.feed(tty.output);
  expect_shows(big, f);
  for (int r = 1; r <= 30; ++r) {
    for (int c = 1; c <= 100; ++c) {
      if (r <= kRows && c <= kCols) continue;
      ASSERT_EQ(big.glyph(r, c), U' ') << r << "," << c;
    }
  }
}

TEST_F(RendererTest, SmallTerminalShowsWhatFitsAndAllAgainWhenItGrows) {
  Vt small(20, 60);
  small.scribble();
  tty.term_size = {20, 60};
  Frame f = busy_frame();
  f.cursor_shown = true;
  f.row = 22;  // outside what fits: not shown at a wrong place
  renderer.flush(f, tty);
  small.feed(tty.output);
  expect_shows(small, f, 20, 60);
  EXPECT_EQ(small.pushed_lines, 0);
  EXPECT_FALSE(small.cursor_visible);

  // It grows back: the size change alone brings a whole repaint.
  tty.output.clear();
  tty.term_size = {25, 80};
  renderer.flush(f, tty);
  vt.feed(tty.output);
  expect_shows(vt, f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(22, 1));
}

TEST_F(RendererTest, ResizeOrReturnFromStopRepaintsEverything) {
  Frame f = busy_frame();
  flush(f);
  vt.scribble();  // the shell wrote over it while the program was stopped
  tty.resized = true;
  flush(f);
  expect_shows(vt, f);
  EXPECT_EQ(flush(f), "");
}

TEST_F(RendererTest, InvalidatePaintsEverythingAgain) {
  Frame f = busy_frame();
  flush(f);
  renderer.invalidate();
  std::string out = flush(f);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_GT(out.size(), 2000u);
}

TEST_F(RendererTest, AdoptedScreenIsNotDrawn) {
  Frame f = busy_frame();
  renderer.adopt(f);
  EXPECT_EQ(flush(f), "");
  EXPECT_EQ(tty.writes, 0);
  f.at(3, 3) = Cell{'k', 0x07};
  EXPECT_EQ(flush(f), "\x1b[3;3H\x1b[0;37;40mk\x1b[?25l\x1b[" + std::to_string(f.row) + ";" +
                         std::to_string(f.col) + "H");
}

TEST_F(RendererTest, FinishResetsAttributesAndShowsTheCursorInOneWrite) {
  Frame f = busy_frame();
  flush(f);
  f.at(10, 10) = Cell{'!', 0x70};
  f.row = 11;
  f.col = 1;
  int writes = tty.writes;
  std::size_t from = tty.output.size();
  renderer.finish(f, tty);
  std::string out = tty.output.substr(from);
  vt.feed(out);
  EXPECT_EQ(tty.writes, writes + 1);
  EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[11;1H\x1b[?25h"));
  expect_shows(vt, f);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.cursor(), std::make_pair(11, 1));
}

TEST_F(RendererTest, RenderDoesNotTakeItsBytesAsShown) {
  Frame f = busy_frame();
  std::string once = renderer.render(f, {});
  EXPECT_EQ(renderer.render(f, {}), once);
  EXPECT_EQ(flush(f), once);
}

}  // namespace
}  // namespace corvelle
