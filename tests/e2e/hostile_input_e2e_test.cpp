// Hostile input on the real program: a huge paste into the field, a mebibyte of junk and
// broken sequences at every key wait, a storm of resizes, an escape sequence that never
// ends fed a byte at a time. Nothing crashes or hangs, no ESC comes out of a complete
// sequence, the screen is right afterwards, and ENTER and ESC still answer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "corvelle_launch.hpp"
#include "ending_checks.hpp"
#include "expected_screens.hpp"
#include "proc_view.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {
namespace {

constexpr std::size_t kJunkBytes = 1 << 20;
constexpr int kQuietMs = 300;  // longer than any ESC deadline: nothing is left pending

// Bytes that the key waits answer: ENTER (and LF), ESC, Ctrl-C.
bool answered(unsigned char b) { return b == '\r' || b == '\n' || b == 0x1B || b == 0x03; }

// Random bytes, broken escape sequences and complete ones, mixed. Every ESC in it is
// followed at once by a byte that continues it, so none is left to stand alone; with
// `text` false nothing in it is a printable key or Backspace either.
std::string junk(std::mt19937& rng, std::size_t n, bool text) {
  static constexpr std::string_view kComplete[] = {"\x1b[A",  "\x1bOB", "\x1b[1;5C",  "\x1b[15~",
                                                   "\x1b[[E", "\x1bOP", "\x1b[24;2~", "\x1b[Z"};
  static constexpr std::string_view kBroken[] = {"\x1b[1;",          "\x1b[99999", "\x1bO", "\x1b[[",
                                                 "\x1b[1;2;3;4;5;6", "\x1b\xc3",   "\x1bx"};
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
  std::string out;
  out.reserve(n + 16);
  while (out.size() < n) {
    switch (pick(rng)) {
      case 0:
        out += kComplete[static_cast<std::size_t>(byte(rng)) % std::size(kComplete)];
        break;
      case 1: {
        out += kBroken[static_cast<std::size_t>(byte(rng)) % std::size(kBroken)];
        out += '\x01';  // the byte that breaks it off, a key of its own that nothing answers
        break;
      }
      default: {
        auto b = static_cast<unsigned char>(byte(rng));
        if (answered(b)) break;
        if (!text && ((b >= 0x20 && b < 0x7F) || b == 0x7F || b == 0x08 || b >= 0x80)) break;
        out += static_cast<char>(b);
      }
    }
  }
  return out;
}

// Sends in pieces, reading the program's output meanwhile.
testing::AssertionResult send_all(PtySession& s, std::string_view bytes) {
  constexpr std::size_t kPiece = 16 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    if (!s.send(bytes.substr(at, kPiece))) return testing::AssertionFailure() << "terminal closed at " << at;
    s.pump(0);
  }
  s.pump(kQuietMs);
  if (!s.is_running()) return testing::AssertionFailure() << "the program ended\n" << s.screen_dump();
  return testing::AssertionSuccess();
}

// The screen as it stands, row by row.
expected::Screen current_screen(const PtySession& s) {
  expected::Screen out;
  for (int r = 1; r <= 25; ++r) out[static_cast<std::size_t>(r - 1)] = s.text(r, 1, 80);
  return out;
}

// The box over `under`, with whichever marks its cause gives.
bool shows_box_over(const PtySession& s, const expected::Screen& under) {
  for (bool path : {false, true})
    for (bool files : {false, true})
      if (shows(s, expected::with_box(under, {path, files}))) return true;
  return false;
}

testing::AssertionResult ends_cleanly_on_esc(PtySession& s) {
  if (!s.send("\x1b")) return testing::AssertionFailure() << "terminal closed";
  ExitStatus st = s.wait_exit(kStepTimeoutMs);
  if (!st.exited_with(0)) return testing::AssertionFailure() << st << "\n" << s.screen_dump();
  return terminal_given_back(s);
}

TEST(HostileInput, AHundredThousandCharacterPasteFillsTheFieldTo254) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_data_path_field(s));
  std::string paste;
  for (int i = 0; i < 100'000; ++i) paste += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(send_all(s, paste));

  expected::Screen want = expected::data_path_typed(paste.substr(0, 60));  // columns 21-80
  expected::put(want, 9, 1, paste.substr(60, 80));
  expected::put(want, 10, 1, paste.substr(140, 80));
  expected::put(want, 11, 1, paste.substr(220, 34));
  EXPECT_TRUE(s.wait_until(
      [&] {
        return shows(s, want) && s.cursor() == Position{11, 35};
      },
      kStepTimeoutMs))
      << screen_difference(s, want) << "cursor " << s.cursor();
  EXPECT_TRUE(s.cursor_visible());

  ASSERT_TRUE(s.send("\r"));  // taken whole; its file names are too long for the host
  EXPECT_TRUE(wait_for_screen(s, expected::with_box(want, expected::kNoMark), 60000));
  EXPECT_TRUE(ends_cleanly_on_esc(s));
}

TEST(HostileInput, AMebibyteOfJunkAtEveryKeyWaitChangesNothingThenEnterAndEscAnswer) {
  TempDir dir;
  create_required_files(dir);
  PtySession s(corvelle_in(dir));
  std::mt19937 rng(20261222);

  // The title page.
  ASSERT_TRUE(reach_title_page(s));
  const expected::Screen title = expected::screen_of(expected::title_page());
  ASSERT_TRUE(send_all(s, junk(rng, kJunkBytes, false)));
  EXPECT_TRUE(shows(s, title) && !s.cursor_visible()) << screen_difference(s, title);
  ASSERT_TRUE(s.send("\r"));

  // The field: junk is typed (up to 254 codes); nothing else on the page changes.
  const expected::Screen field = expected::screen_of(expected::data_path_page());
  ASSERT_TRUE(wait_for_field(s, field));
  ASSERT_TRUE(send_all(s, junk(rng, kJunkBytes, true)));
  for (int r = 1; r <= 25; ++r) {
    if (r >= 8 && r <= 11) continue;
    EXPECT_EQ(s.text(r, 1, 80), field[static_cast<std::size_t>(r - 1)]) << "row " << r;
  }
  EXPECT_TRUE(s.cursor_visible());

  // ENTER takes it: no such directory, the box.
  const expected::Screen typed = current_screen(s);
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(s.wait_until([&] { return shows_box_over(s, typed); }, kStepTimeoutMs)) << s.screen_dump();
  const std::vector<Cell> with_box = all_cells(s);
  ASSERT_TRUE(send_all(s, junk(rng, kJunkBytes, false)));
  EXPECT_TRUE(all_cells(s) == with_box) << s.screen_dump();

  // ENTER in the box: the field again, and the current directory passes.
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(wait_for_field(s, expected::after_box(typed)));
  ASSERT_TRUE(enter_data_path(s, ""));
  ASSERT_TRUE(wait_for_endorsement(s));
  const std::vector<Cell> endorsement = all_cells(s);
  ASSERT_TRUE(send_all(s, junk(rng, kJunkBytes, false)));
  EXPECT_TRUE(all_cells(s) == endorsement) << s.screen_dump();

  // ENTER: the table, then no next module to start: the box once more, and ESC ends.
  ASSERT_TRUE(s.send("\r"));
  const expected::Screen box = expected::with_box(expected::endorsement_with_wait(), expected::kFilesMark);
  ASSERT_TRUE(wait_for_screen(s, box));
  EXPECT_TRUE(ends_cleanly_on_esc(s));
}

TEST(HostileInput, AThousandResizesDuringAPageLeaveItWholeAndAnswering) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  const std::vector<Cell> page = all_cells(s);
  const pid_t program = only_child_of(getpid());
  ASSERT_NE(program, 0);
  for (int i = 0; i < 1000; ++i) {
    // Smaller (the notice), larger and the page's own size, in turn.
    static constexpr int kRows[] = {20, 30, 25, 24, 40};
    static constexpr int kCols[] = {60, 100, 80, 79, 132};
    ASSERT_TRUE(resize_terminal_of(program, kRows[i % 5], kCols[i % 5]));
    if (i % 50 == 0) s.pump(0);
  }
  ASSERT_TRUE(resize_terminal_of(program, 25, 80));
  EXPECT_TRUE(s.wait_until([&] { return all_cells(s) == page && !s.cursor_visible(); }, kStepTimeoutMs))
      << s.screen_dump();
  ASSERT_TRUE(s.send("\r"));
  EXPECT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));
}

TEST(HostileInput, AnEscapeSequenceThatNeverEndsFedByteByByteIsNoKey) {
  TempDir dir;
  PtySession s(corvelle_in(dir));
  ASSERT_TRUE(reach_title_page(s));
  const std::vector<Cell> page = all_cells(s);
  ASSERT_TRUE(s.send("\x1b["));
  for (int i = 0; i < 20'000; ++i) ASSERT_TRUE(s.send(i % 2 ? ";" : "1"));
  ASSERT_TRUE(s.send("A"));  // Up, which the page ignores
  s.pump(kQuietMs);
  ASSERT_TRUE(s.is_running()) << s.screen_dump();
  EXPECT_TRUE(all_cells(s) == page) << s.screen_dump();
  // Left unfinished at its deadline it is dropped, never ESC.
  ASSERT_TRUE(s.send("\x1b[1;2;3"));
  s.pump(kQuietMs);
  ASSERT_TRUE(s.is_running());
  ASSERT_TRUE(s.send("\r"));
  EXPECT_TRUE(wait_for_field(s, expected::screen_of(expected::data_path_page())));
}

}  // namespace
}  // namespace corvelle::e2e
