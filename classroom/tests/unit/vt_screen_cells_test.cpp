// The server's copy of a screen against libvterm's own screen layer fed the
// same bytes: every cell, the cursor and the repaint must come out the same,
// for the program's real output and for sequences it never sends.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "text/utf8_pieces.hpp"
#include "runs/vt_screen.hpp"
#include "temp_dir.hpp"

namespace classroom {
namespace {

using namespace std::string_literals;

constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::size_t kCompareEveryPieceBelow = 20000;

// libvterm's screen layer, with the cell and repaint rules the copy keeps.
class LibvtermScreen {
 public:
  LibvtermScreen() {
    vt_ = vterm_new(kRunRows, kRunCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb{};
      cb.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
        auto* self = static_cast<LibvtermScreen*>(user);
        self->row_ = pos.row + 1;
        self->col_ = pos.col + 1;
        return 1;
      };
      cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
          static_cast<LibvtermScreen*>(user)->visible_ = val->boolean != 0;
        return 1;
      };
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~LibvtermScreen() { vterm_free(vt_); }
  LibvtermScreen(const LibvtermScreen&) = delete;
  LibvtermScreen& operator=(const LibvtermScreen&) = delete;

  // In whole characters, as the copy under test takes them: libvterm handed
  // half a character and then its rest may repeat the wrong glyph for a REP.
  void feed(std::string_view bytes) {
    pieces_.pass(bytes,
                 [this](std::string_view whole) { vterm_input_write(vt_, whole.data(), whole.size()); });
    vterm_screen_flush_damage(screen_);
    char drop[256];
    while (vterm_output_read(vt_, drop, sizeof drop) > 0) {}
  }

  VTermScreenCell raw(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, {row - 1, col - 1}, &c);
    return c;
  }

  ShownCell cell(int row, int col) const {
    VTermScreenCell c = raw(row, col);
    ShownCell out;
    out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
    out.fg = dos(c.fg, true);
    out.bg = dos(c.bg, false);
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    out.blink = c.attrs.blink != 0;
    return out;
  }

  std::string repaint() const {
    std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    VTermScreenCell pen{};
    bool have_pen = false;
    for (int r = 1; r <= kRunRows; ++r) {
      out += "\x1b[" + std::to_string(r) + ";1H";
      for (int c = 1; c <= kRunCols; ++c) {
        VTermScreenCell cell = raw(r, c);
        if (!have_pen || !same_pen(cell, pen)) {
          out += sgr(cell);
          pen = cell;
          have_pen = true;
        }
        append_utf8(out, cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ');
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) append_utf8(out, cell.chars[i]);
        if (cell.width > 1) c += cell.width - 1;
      }
    }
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
    out += sgr(current);
    out += "\x1b[" + std::to_string(row_) + ";" + std::to_string(col_) + "H";
    if (visible_) out += "\x1b[?25h";
    return out;
  }

  std::string row_text_of(int row) const {
    std::string out;
    for (int c = 1; c <= kRunCols; ++c) append_utf8(out, cell(row, c).ch);
    return out;
  }

  int row_ = 1, col_ = 1;
  bool visible_ = true;

 private:
  static int dos(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return fg ? 7 : 0;
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return fg ? 7 : 0;
    return kAnsiToDos[c.indexed.idx & 7] + (c.indexed.idx & 8);
  }
  static bool same_colour(const VTermColor& a, const VTermColor& b) {
    if (a.type != b.type) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
  }
  static bool same_pen(const VTermScreenCell& a, const VTermScreenCell& b) {
    return same_colour(a.fg, b.fg) && same_colour(a.bg, b.bg) && a.attrs.bold == b.attrs.bold &&
           a.attrs.underline == b.attrs.underline && a.attrs.blink == b.attrs.blink &&
           a.attrs.reverse == b.attrs.reverse && a.attrs.italic == b.attrs.italic;
  }
  static void colour(std::string& out, const VTermColor& c, bool fg) {
    auto n = [&](int v) { out += ";" + std::to_string(v); };
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
      n(fg ? 39 : 49);
    } else if (VTERM_COLOR_IS_INDEXED(&c)) {
      int i = c.indexed.idx;
      if (i < 8) {
        n((fg ? 30 : 40) + i);
      } else if (i < 16) {
        n((fg ? 90 : 100) + i - 8);
      } else {
        n(fg ? 38 : 48);
        n(5);
        n(i);
      }
    } else {
      n(fg ? 38 : 48);
      n(2);
      n(c.rgb.red);
      n(c.rgb.green);
      n(c.rgb.blue);
    }
  }
  static std::string sgr(const VTermScreenCell& c) {
    std::string out = "\x1b[0";
    if (c.attrs.bold) out += ";1";
    if (c.attrs.italic) out += ";3";
    if (c.attrs.underline) out += ";4";
    if (c.attrs.blink) out += ";5";
    if (c.attrs.reverse) out += ";7";
    colour(out, c.fg, true);
    colour(out, c.bg, false);
    return out + "m";
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  corvelle::utf8::Pieces pieces_;
};

testing::AssertionResult same_screen(const VtScreen& copy, const LibvtermScreen& lib) {
  for (int r = 1; r <= kRunRows; ++r)
    for (int c = 1; c <= kRunCols; ++c) {
      ShownCell x = copy.cell(r, c), y = lib.cell(r, c);
      if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.blink != y.blink)
        return testing::AssertionFailure()
               << "cell " << r << "," << c << ": U+" << std::hex << static_cast<unsigned>(x.ch) << " " << x.fg
               << "/" << x.bg << (x.blink ? " blink" : "") << " against U+" << static_cast<unsigned>(y.ch)
               << " " << y.fg << "/" << y.bg << (y.blink ? " blink" : "");
    }
  for (int r = 1; r <= kRunRows; ++r)
    if (copy.row_text(r) != lib.row_text_of(r))
      return testing::AssertionFailure() << "row " << r << " reads \"" << copy.row_text(r) << "\"";
  if (copy.cursor_row() != lib.row_ || copy.cursor_col() != lib.col_ || copy.cursor_visible() != lib.visible_)
    return testing::AssertionFailure()
           << "the cursor at " << copy.cursor_row() << "," << copy.cursor_col()
           << (copy.cursor_visible() ? " shown" : " hidden") << " against " << lib.row_ << "," << lib.col_
           << (lib.visible_ ? " shown" : " hidden");
  std::string mine = copy.repaint(), theirs = lib.repaint();
  if (mine != theirs) {
    std::size_t at = 0;
    while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) ++at;
    return testing::AssertionFailure()
           << "the repaints part at byte " << at << ": \"" << mine.substr(at > 20 ? at - 20 : 0, 60)
           << "\" against \"" << theirs.substr(at > 20 ? at - 20 : 0, 60) << "\"";
  }
  return testing::AssertionSuccess();
}

// Both fed `bytes` whole, one byte at a time, and in pieces of every size.
void expect_alike(const std::string& bytes) {
  {
    VtScreen copy;
    LibvtermScreen lib;
    copy.feed(bytes);
    lib.feed(bytes);
    EXPECT_TRUE(same_screen(copy, lib)) << "fed whole";
  }
  {
    VtScreen copy;
    LibvtermScreen lib;
    for (char b : bytes) {
      copy.feed(std::string_view(&b, 1));
      lib.feed(std::string_view(&b, 1));
    }
    EXPECT_TRUE(same_screen(copy, lib)) << "fed a byte at a time";
  }
  {
    VtScreen copy;
    LibvtermScreen lib;
    std::mt19937 pick(7);
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + pick() % 97);
      copy.feed(std::string_view(bytes).substr(at, n));
      lib.feed(std::string_view(bytes).substr(at, n));
      at += n;
      // Long inputs are compared at their end only, to keep the test quick.
      if (bytes.size() < kCompareEveryPieceBelow || at == bytes.size()) {
        ASSERT_TRUE(same_screen(copy, lib)) << "fed in pieces, up to byte " << at;
      }
    }
  }
}

std::string rows_of_text(int rows, const std::string& pen) {
  std::string out;
  for (int i = 0; i < rows; ++i) out += pen + "line " + std::to_string(i) + " of the report\r\n";
  return out;
}

// A glyph split between two reads, and a repeat of it: the copy shows what a
// terminal shows, wherever the reads were cut.
TEST(VtScreenCells, AGlyphSplitBetweenReadsIsRepeatedWhole) {
  const std::string bytes = "\x1b[H\xe2\x95\x91\xe2\x96\x88\x1b[3b|";
  VtScreen whole;
  whole.feed(bytes);
  ASSERT_EQ(whole.row_text(1).substr(0, 16), "\xe2\x95\x91\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88|");
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    VtScreen split;
    split.feed(std::string_view(bytes).substr(0, cut));
    split.feed(std::string_view(bytes).substr(cut));
    EXPECT_EQ(split.row_text(1), whole.row_text(1)) << "cut at " << cut;
  }
}

TEST(VtScreenCells, MatchLibvtermScreenOnEverySequence) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string many_rgb_pens;  // more pens than the table holds before it drops the unused
  for (int i = 0; i < 5000; ++i)
    many_rgb_pens += "\x1b[38;2;" + std::to_string(i % 256) + ";" + std::to_string(i / 256) + ";9m" +
                     static_cast<char>('a' + i % 26);
  std::string many_clusters;  // as many glyphs with combining marks
  for (int i = 0; i < 5000; ++i) {
    many_clusters += static_cast<char>('A' + i % 52 % 26 + (i % 52 >= 26 ? 32 : 0));
    append_utf8(many_clusters, static_cast<char32_t>(0x300 + i / 52 % 112));
  }
  const Case cases[] = {
      {"the renderer's moves and colours",
       "\x1b[2J\x1b[1;1H\x1b[37;40m\xe2\x95\x94\xe2\x95\x90\x1b[5;30H\x1b[30;47m E N D \x1b[0m"
       "\x1b[3A\x1b[4Cup\x1b[2Bdown\x1b[7Dleft\x1b[12Gcol\x1b[20dvpa\x1b[5;93;41mWAIT\x1b[25m\x1b[39;49mplain"
       "\x1b[31m1\x1b[32m2\x1b[33m3\x1b[34m4\x1b[35m5\x1b[36m6\x1b[37m7\x1b[90m8\x1b[97m9"
       "\x1b[40mA\x1b[44mB\x1b[47mC\x1b[96;45mD\x1b[25;80H\x1b[97;44mX"},
      {"repeats of a glyph in its pen",
       "\x1b[5;10H\x1b[33;44m=\x1b[20b\x1b[6;1H\x1b[5;31m\xe2\x94\x80\x1b[79b\x1b[7;75H\xe6\xbc\xa2\x1b[3b"
       "\x1b[8;1H\x1b[b"},
      {"erases with a coloured and blinking pen",
       "\x1b[2J\x1b[1;1H" + rows_of_text(24, "\x1b[32;40m") + "\x1b[41;5m\x1b[3;10H\x1b[K\x1b[4;10H\x1b[1K" +
           "\x1b[5;10H\x1b[2K\x1b[6;40H\x1b[5X\x1b[44;25m\x1b[10;20H\x1b[J\x1b[2;30H\x1b[1J\x1b[0m"},
      {"a whole erase in a colour", "\x1b[44;33m\x1b[2J\x1b[12;30Hblue page"},
      {"scrolling at the bottom row", "\x1b[2J\x1b[1;1H\x1b[36;44m" + rows_of_text(40, "") +
                                          "\x1b[25;1H\x1b[35mlast\n\n\x1b[41mtwo more\x1b"
                                          "D\x1b"
                                          "E"},
      {"scrolling a region, lines put in and taken out",
       "\x1b[2J" + rows_of_text(25, "\x1b[33m") +
           "\x1b[5;20r\x1b[20;1H\x1b[45m\nin the region\n\x1b[5;1H\x1bM\x1bMtop\x1b[3S\x1b[2T\x1b[8;1H\x1b[2L"
           "\x1b[3M\x1b[r\x1b[1;1H\x1bM"},
      {"characters put in and taken out of a row",
       "\x1b[3;1H\x1b[32mabcdefghijklmnopqrstuvwxyz\x1b[3;5H\x1b[43m\x1b[4@\x1b[3;20H\x1b[6P"},
      {"wide characters, their halves and the last column",
       "\x1b[1;1H\xe6\xbc\xa2\xe5\xad\x97 wide\x1b[1;2Hx\x1b[2;3H\xe6\xbc\xa2\x1b[2;3Hy\x1b[3;79H\xe5\xad\x97"
       "\x1b[3;80H\xe6\xbc\xa2\x1b[10;1H\xe6\xbc\xa2\x1b[10;1H\x1b[1P\x1b[11;1Hab\x1b[11;2H\x1b[1@"
       "\xe5\xad\x97\x1b[44m\x1b[20;1H\x1b[2K\x1b[0m\x1b[20;1H\xe6\xbc\xa2"},
      {"combining marks",
       "\x1b[4;4He\xcc\x81 a\xcc\x80\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86 "
       "\xe6\xbc\xa2\xcc\x81\x1b[4;4Hz"},
      {"malformed and unknown input",
       "\x1b[6;6H\xff\xfe\xc0\xaf\xe2\x82\x80\x80\xed\xa0\x80\xf8\x88\x80\x80\x80\xf4\x90\x80\x80 "s
       "\x1b[?9999h\x1b[123z\x1b]0;a title\x07\x1bP+q544e\x1b\\\x1b[>c\x1b[6n\x1b[c\x07\x00\x0e\x0f"s
       "\x1b(0lqk\x1b(B\x1b%G\x1b[?1000h\x1b[?2004h\x1b[=5u\x1b[s\x1b[u\x1b"
       "7\x1b"
       "8\x1b[1;999Hfar"s
       "\x1b[999;1Hlow\x1b[0;0Hhome\tTAB\x08\x08BS"s},
      {"the alternate screen refused, the whole screen reversed",
       "\x1b[7;7Hmain\x1b[?1049halternate\x1b[?1049l\x1b[?47hforty-seven\x1b[?5h\x1b[31mrev\x1b[7mboth"},
      {"the whole screen reversed and back", "\x1b[?5h\x1b[2;2Hx\x1b[?5l\x1b[3;3Hy"},
      {"protected cells and selective erases",
       "\x1b[9;1H\x1b[1\"qguarded\x1b[0\"q open\x1b[9;1H\x1b[?K\x1b[10;1H\x1b[1\"qkeep\x1b[0\"q more"
       "\x1b[?2J\x1b[11;1H\x1b[1\"qx\x1b[0\"qall"},
      {"double-width and double-height lines",
       "\x1b[12;1H" + std::string(80, 'w') + "\x1b#6\x1b[13;1H" + std::string(80, 'h') + "\x1b#3\x1b#5"},
      {"colours beyond the sixteen and every attribute",
       "\x1b[14;1H\x1b[38;5;200;48;5;17m256\x1b[38;2;10;20;30;48;2;200;100;0mrgb\x1b[1;3;4;7mall\x1b[21m"
       "double\x1b[4:3mcurly\x1b[22;23;24;27m\x1b[9;11mstruck\x1b[29;10m\x1b[1;31mbold red"},
      {"the cursor hidden, shown and hidden", "\x1b[?25l\x1b[?25h\x1b[?25l\x1b[15;15H"},
      {"a full reset in the middle",
       "\x1b[44m\x1b[2Jblue\x1b[?25l\x1b"
       "c\x1b[3;3Hafter"},
      {"wrapping past the last column",
       "\x1b[16;75H\x1b[35mwrapping onto the next row\x1b[25;78Hand scrolling"},
      {"many pens", many_rgb_pens},
      {"many glyphs with combining marks", many_clusters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_alike(c.bytes);
  }
}

// The program's own output, from its title page through the recovery box
// to the endorsement page and its WAIT indicator.
TEST(VtScreenCells, MatchLibvtermScreenOnTheProgramsOutput) {
  using namespace corvelle::e2e;
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "data");
  create_required_files(dir.path() / "data");
  PtySession session(corvelle_in(dir));
  std::vector<std::size_t> steps;
  ASSERT_TRUE(reach_data_path_field(session));
  steps.push_back(session.output().size());
  ASSERT_TRUE(enter_data_path(session, "nowhere/"));
  ASSERT_TRUE(wait_for_screen(
      session, expected::with_box(expected::data_path_typed("nowhere/"), expected::kPathMark)));
  steps.push_back(session.output().size());
  ASSERT_TRUE(session.send("\r"));
  ASSERT_TRUE(wait_for_field(session, expected::screen_of(expected::data_path_page())));
  ASSERT_TRUE(session.send("xy\x7f\x7f"));
  ASSERT_TRUE(enter_data_path(session, (dir.path() / "data").string() + "/"));
  ASSERT_TRUE(wait_for_endorsement(session));
  steps.push_back(session.output().size());
  ASSERT_TRUE(pass_endorsement(session));
  session.pump(100);
  steps.push_back(session.output().size());
  const std::string& out = session.output();
  VtScreen copy;
  LibvtermScreen lib;
  std::size_t fed = 0;
  for (std::size_t step : steps) {
    copy.feed(std::string_view(out).substr(fed, step - fed));
    lib.feed(std::string_view(out).substr(fed, step - fed));
    fed = step;
    EXPECT_TRUE(same_screen(copy, lib)) << "after " << step << " bytes";
  }
  expect_alike(out);
}

}  // namespace
}  // namespace classroom
