// The three pages, the key waits, the WAIT indicator and the ways a run ends at the
// title page, as the player meets them on an 80 x 25 terminal.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "expected_pages.hpp"
#include "expected_screens.hpp"
#include "flow/page_texts.hpp"
#include "piped_run.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

constexpr int kTimeoutMs = 5000;  // an upper bound only; every wait ends as soon as it can
using expected::data_path_page;
using expected::endorsement_page;
using expected::glyph_count;
using expected::padded;
using expected::Page;
using expected::title_page;

// Rows 1-24 in the top-left 80 columns, row 25 blank.
bool shows(const PtySession& s, const Page& page) { return e2e::shows(s, expected::screen_of(page)); }

void expect_rows(const PtySession& s, const Page& page) {
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(s.text(r, 1, 80), padded(page[r - 1])) << "row " << r;
  EXPECT_EQ(s.text(25, 1, 80), padded("")) << "row 25";
}

// Every cell of the 80 x 25 screen in the attribute `want` gives it, with no reverse or bold.
void expect_attributes(const PtySession& s, const std::function<int(int, int)>& want) {
  std::string wrong;
  int count = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      Cell cell = s.cell(r, c);
      int got = s.attr(r, c);
      if (got == want(r, c) && !cell.reverse && !cell.bold) continue;
      // Every wrong cell is counted but only the first 8 are described, as a wrong background
      // could fail all 2000.
      if (++count <= 8) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%d,%d) attr %02X want %02X%s%s; ", r, c, got, want(r, c),
                      cell.reverse ? " reverse" : "", cell.bold ? " bold" : "");
        wrong += buf;
      }
    }
  }
  EXPECT_EQ(count, 0) << wrong;
}

int normal(int, int) { return 0x07; }

void expect_blank(const PtySession& s, int row, int from_col, int to_col) {
  EXPECT_EQ(s.text(row, from_col, to_col - from_col + 1), padded("", to_col - from_col + 1))
      << "row " << row << ", columns " << from_col << "-" << to_col;
}

// A snapshot of the whole terminal at its real size, colours included, so that comparing two of
// them shows whether anything on the screen changed.
std::vector<Cell> cells(const PtySession& s) {
  std::vector<Cell> out;
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) out.push_back(s.cell(r, c));
  return out;
}

// Tests start a session and then call one of the reach methods, which build on each other: the
// endorsement page is reached through the data path page, and that through the title page. A fatal
// assertion in a helper only leaves the helper, so callers wrap these in ASSERT_NO_FATAL_FAILURE
// to stop as well. dir is declared before session, so the session is torn down before its
// directory.
class Pages : public ::testing::Test {
 protected:
  void start(int rows = 25, int cols = 80) {
    session = std::make_unique<PtySession>(corvelle_in(dir), rows, cols);
  }

  // With 100 columns, printf '%0100d' 0 yields a line of 100 zeros, which the loop writes on each
  // row in yellow on red (33 and 41). The attributes are reset before the program starts, and exec
  // puts it in the shell's own process, so no shell is left between it and the session.
  void start_over_filled_screen(int rows, int cols) {
    // Something on every cell before the program runs, so its first clear can be seen.
    Launch l = through_shell(corvelle_in(dir),
                             "line=$(printf '%0" + std::to_string(cols) + "d' 0); r=1; while [ $r -le " +
                                 std::to_string(rows) +
                                 " ]; do printf '\\033[%d;1H\\033[41;33m%s' $r \"$line\"; r=$((r+1)); done;"
                                 " printf '\\033[0m'; exec \"$0\"");
    session = std::make_unique<PtySession>(l, rows, cols);
  }

  void reach_title_page() {
    ASSERT_TRUE(session->wait_until(
        [&] { return shows(*session, title_page()) && !session->cursor_visible(); }, kTimeoutMs))
        << session->screen_dump();
  }

  void reach_data_path_entry() {
    ASSERT_NO_FATAL_FAILURE(reach_title_page());
    session->send("\r");
    ASSERT_TRUE(session->wait_until(
        [&] {
          // The cursor is part of the condition: shown at row 8, column 21, it marks the field as
          // ready for typing, which the rows alone do not.
          return shows(*session, data_path_page()) && session->cursor_visible() &&
                 session->cursor() == Position{8, 21};
        },
        kTimeoutMs))
        << session->screen_dump() << "cursor " << session->cursor()
        << (session->cursor_visible() ? " shown" : " hidden");
  }

  void reach_endorsement_page() {
    // The files have to be there before the empty path is entered, since that path makes the
    // program look in this directory.
    create_required_files(dir);
    ASSERT_NO_FATAL_FAILURE(reach_data_path_entry());
    session->send("\r");  // the empty data path: the working directory
    ASSERT_TRUE(session->wait_until(
        [&] {
          // Both ends of the band are checked because matching text says nothing about the
          // attribute it is drawn in.
          return shows(*session, endorsement_page()) && !session->cursor_visible() &&
                 session->attr(5, 26) == 0x70 && session->attr(5, 48) == 0x70;
        },
        kTimeoutMs))
        << session->screen_dump();
  }

  TempDir dir;
  std::unique_ptr<PtySession> session;
};

TEST_F(Pages, TitlePageRowsAttributesAndCursor) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  const PtySession& s = *session;
  expect_rows(s, title_page());
  expect_attributes(s, normal);
  EXPECT_FALSE(s.cursor_visible());

  for (int r = 19; r <= 21; ++r) {  // the credit rows are frame body rows
    // 73 glyphs put the right-hand frame in column 73, as the cell checks below confirm on the
    // screen.
    EXPECT_EQ(glyph_count(pages::title_rows()[r - 1]), 73) << "row " << r;
    EXPECT_EQ(s.cell(r, 1).glyph, "║") << "row " << r;
    EXPECT_EQ(s.cell(r, 73).glyph, "║") << "row " << r;
  }
  expect_blank(s, 1, 77, 80);
  expect_blank(s, 2, 76, 80);
  expect_blank(s, 3, 77, 80);
  for (int r = 4; r <= 24; ++r) expect_blank(s, r, 74, 80);
  expect_blank(s, 25, 1, 80);
}

TEST_F(Pages, EnterShowsTheDataPathPageWithTheFieldBeingRead) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_data_path_entry());
  expect_rows(*session, data_path_page());
  expect_attributes(*session, normal);
  EXPECT_TRUE(session->cursor_visible());
  EXPECT_EQ(session->cursor(), (Position{8, 21}));
  EXPECT_TRUE(session->is_running());
}

TEST_F(Pages, EndorsementPageRowsBandAndLayout) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_endorsement_page());
  const PtySession& s = *session;
  expect_rows(s, endorsement_page());
  EXPECT_EQ(s.text(5, 26, 23), expected::kEndorsementBand);
  expect_attributes(s, [](int r, int c) { return r == 5 && c >= 26 && c <= 48 ? 0x70 : 0x07; });
  EXPECT_FALSE(s.cursor_visible());

  for (int r = 5; r <= 23; ++r) {
    EXPECT_EQ(s.cell(r, 1).glyph, "║") << "row " << r;
    EXPECT_EQ(s.cell(r, 73).glyph, "║") << "row " << r;
    EXPECT_EQ(glyph_count(pages::endorsement_rows()[r - 1]), 73) << "row " << r;
  }
  for (int r : {7, 8, 9, 10, 11, 13, 15, 16, 17, 18, 21, 22}) {
    EXPECT_EQ(s.cell(r, 2).glyph, " ") << "row " << r;
    EXPECT_NE(s.cell(r, 3).glyph, " ") << "row " << r;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.text(15 + i, 3, 2), std::to_string(i + 1) + ")");
  EXPECT_EQ(s.text(19, 2, 4), "    ");
  EXPECT_NE(s.cell(19, 6).glyph, " ");

  // The simulation is named between doubled single quotes, in mixed case.
  std::string statement = s.text(7, 2, 71) + s.text(8, 2, 71) + s.text(9, 2, 71);
  // The three rows are joined without their frame columns, so the name is found even where it runs
  // over a row end.
  size_t open = statement.find("''");
  ASSERT_NE(open, std::string::npos) << statement;
  // Searching from open + 2 skips the opening pair, which would otherwise be found again. With
  // open at 10 and close at 20, the name is the 8 characters from 12.
  size_t close = statement.find("''", open + 2);
  ASSERT_NE(close, std::string::npos) << statement;
  std::string name = statement.substr(open + 2, close - open - 2);
  EXPECT_NE(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
  EXPECT_NE(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
}

TEST_F(Pages, WaitIndicatorOverThePrompt) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_endorsement_page());
  session->send("\r");
  ASSERT_TRUE(session->wait_for_text(23, 34, " WAIT ", kTimeoutMs)) << session->screen_dump();

  // Looked at as soon as the indicator shows: what comes after it may change other rows.
  const PtySession& s = *session;
  // The frame and 32 blanks fill columns 1 to 33, WAIT with its blanks 34 to 39, and 19 more
  // blanks run to 58. What is left of the prompt, "to exit", stands at 60 to 66 and the frame at
  // 73.
  EXPECT_EQ(s.text(23, 1, 80),
            padded("║" + std::string(32, ' ') + " WAIT " + std::string(19, ' ') + " to exit      ║"));
  for (int c = 1; c <= 73; ++c) {
    // 0xF0 is black on light grey, 0x70, with the blink bit 0x80 added.
    int want = c >= 34 && c <= 39 ? 0xF0 : 0x07;
    EXPECT_EQ(s.attr(23, c), want) << "row 23, column " << c;
  }
  Cell w = s.cell(23, 35);
  EXPECT_TRUE(w.blink);
  EXPECT_EQ(w.fg, 0);
  EXPECT_EQ(w.bg, 7);
  EXPECT_FALSE(w.reverse);
  EXPECT_EQ(s.text(23, 60, 7), "to exit");
}

TEST_F(Pages, EscAtTheTitlePageClearsRestoresAndExitsZero) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  session->send("\033");
  ExitStatus st = session->wait_exit(kTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st;

  const PtySession& s = *session;
  for (int r = 1; r <= 25; ++r) expect_blank(s, r, 1, 80);
  expect_attributes(s, normal);
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor(), (Position{1, 1}));
  ASSERT_TRUE(s.modes_now());
  EXPECT_EQ(modes_difference(s.modes_before(), *s.modes_now()), "");
  EXPECT_TRUE(cooked(*s.modes_now()));
  // With the alternate screen the terminal would bring back the old one at the end, and the
  // cleared screen would not be what the player is left with.
  EXPECT_EQ(s.output().find("\033[?1049h"), std::string::npos) << "alternate screen used";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was written";
}

TEST_F(Pages, KeysOtherThanEnterAndEscAreIgnoredAtTheKeyWait) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  const std::vector<Cell> page = cells(*session);
  struct Key {
    const char* name;
    std::string bytes;
  };
  // One program takes all the keys in turn. The function and arrow keys begin with the ESC byte,
  // which alone would end the run. Ctrl-S, Ctrl-Q and Ctrl-V are characters a cooked terminal can
  // act on itself, to stop and start output and to quote the next key.
  const Key keys[] = {
      {"letters", "aZq"},         {"digits", "09"},   {"blank", " "},      {"F1", "\033OP"},
      {"Up", "\033[A"},           {"Down", "\033[B"}, {"Right", "\033[C"}, {"Left", "\033[D"},
      {"Ctrl-S", "\x13"},         {"Ctrl-Q", "\x11"}, {"Ctrl-V", "\x16"},  {"pasted heart", "\u2665"},
      {"pasted arrow", "\u2190"},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(session->send(k.bytes));
    session->pump(100);  // past the lone-ESC deadline
    ASSERT_TRUE(session->is_running());
    EXPECT_TRUE(cells(*session) == page) << session->screen_dump();
    EXPECT_FALSE(session->cursor_visible());
  }
  session->send("\r");
  EXPECT_TRUE(session->wait_until([&] { return shows(*session, data_path_page()); }, kTimeoutMs))
      << session->screen_dump();
}

TEST_F(Pages, ArrowArrivingByteByByteDoesNotEndTheRun) {
  // As over a remote link: the longer ESC deadline leaves the test's own
  // scheduling on a loaded machine far inside it, so only the program decides.
  Launch l = corvelle_in(dir);
  // The name is taken off the unset list first, so that the launch is not told both to remove the
  // variable and to set it.
  std::erase(l.unset_env, "SSH_CONNECTION");
  l.env.emplace_back("SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22");
  session = std::make_unique<PtySession>(l, 25, 80);
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  const std::vector<Cell> page = cells(*session);
  // The ESC byte arrives alone, with a pause before the rest; taken for the ESC key, it would end
  // the run at the title page.
  ASSERT_TRUE(session->send_slowly("\033[A", 30));
  session->pump(200);
  ASSERT_TRUE(session->is_running());
  EXPECT_TRUE(cells(*session) == page) << session->screen_dump();
  session->send("\r");
  EXPECT_TRUE(session->wait_until([&] { return shows(*session, data_path_page()); }, kTimeoutMs))
      << session->screen_dump();
}

TEST_F(Pages, SigtermAtTheTitlePageRestoresTheTerminal) {
  start();
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  session->signal(SIGTERM);
  ExitStatus st = session->wait_exit(kTimeoutMs);
  // SIGTERM is 15, so the status is 143, the number a shell gives for a command ended by that
  // signal.
  EXPECT_TRUE(st.exited_with(128 + SIGTERM)) << st;

  const PtySession& s = *session;
  ASSERT_TRUE(s.modes_now());
  EXPECT_EQ(modes_difference(s.modes_before(), *s.modes_now()), "");
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor(), (Position{25, 1}));  // where the title page left it
  expect_rows(s, title_page());              // an ending changes no cell
}

TEST_F(Pages, LargerTerminalIsErasedAndThePageSitsTopLeft) {
  start_over_filled_screen(30, 100);
  ASSERT_NO_FATAL_FAILURE(reach_title_page());
  const PtySession& s = *session;
  expect_rows(s, title_page());
  // The zeros must be gone to the right of the page in all 30 rows, and below it as well;
  // attributes are looked at only in the 80 x 25 corner.
  for (int r = 1; r <= 30; ++r) expect_blank(s, r, 81, 100);
  for (int r = 25; r <= 30; ++r) expect_blank(s, r, 1, 80);
  expect_attributes(s, normal);
}

// The pages are the same on a terminal that repeats a glyph (xterm's rep)
// and on ones whose entries lack it; only the first is sent the repeat.
TEST_F(Pages, EveryPageIsTheSameWhereTheTerminalRepeatsAndWhereItDoesNot) {
  struct Case {
    const char* term;
    bool repeats;
  };
  for (const Case c : {Case{"xterm-256color", true}, Case{"screen-256color", false}, Case{"linux", false}}) {
    SCOPED_TRACE(c.term);
    Launch launch = corvelle_in(dir);
    launch.env.push_back({"TERM", c.term});
    session = std::make_unique<PtySession>(launch, 25, 80);
    ASSERT_NO_FATAL_FAILURE(reach_endorsement_page());  // the title and the field on the way
    expect_rows(*session, endorsement_page());
    // The screen looks alike either way, so the raw output is searched for the repeat sequence,
    // such as ESC [ 20 b, which prints the preceding character 20 more times.
    EXPECT_EQ(std::regex_search(session->output(), std::regex("\x1b\\[[0-9]+b")), c.repeats);
  }
}

TEST_F(Pages, WithoutATerminalOneLineOnStandardErrorAndStatusOne) {
  PipedResult r = run_piped(corvelle_in(dir), kTimeoutMs);
  EXPECT_TRUE(r.status.exited_with(1)) << r.status;
  EXPECT_EQ(r.out, "");
  // Needed before the next check: for an empty string find gives npos and size() - 1 wraps round
  // to the same number, so the two would be equal.
  ASSERT_FALSE(r.err.empty());
  // The first newline being the last byte means one line and no more.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace corvelle::e2e
