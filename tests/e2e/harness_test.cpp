// The harness itself, against the shell: what the page tests rely on it to see.
#include <gtest/gtest.h>

#include <csignal>

#include "piped_run.hpp"
#include "pty_session.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::e2e {
namespace {

// Runs the script through the shell. In the scripts below C++ halves the backslashes, and the
// shell's printf then turns \033 into ESC.
Launch sh(std::string script) { return Launch{"/bin/sh", {"-c", std::move(script)}, {}, {}, {}}; }

TEST(HarnessScreen, ColoursBecomeDosNumbersAndAttributes) {
  // The sleep keeps the program alive while its screen is examined.
  PtySession s(
      sh("printf '\\033[37;40mA\\033[30;47mB\\033[5;30;47mC\\033[0m"
         "\\033[94;41mD\\033[33;46mE\\033[0mF\\033[7;1mG'; sleep 5"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ABCDEFG", 3000)) << s.screen_dump();
  struct Case {
    int col, fg, bg, attr;
    bool blink;
  };
  // The attribute is blink * 128 + background * 16 + foreground, in DOS colour order, where red
  // and blue trade places with ANSI. For D, 94 is bright blue, 9, and 41 is red, 4, which gives
  // 0x49. C is 0x70 plus 0x80 for blink. F follows a reset, so its default colours have no number
  // and read as -1.
  const Case cases[] = {
      {1, 7, 0, 0x07, false}, {2, 0, 7, 0x70, false}, {3, 0, 7, 0xF0, true},
      {4, 9, 4, 0x49, false}, {5, 6, 3, 0x36, false}, {6, -1, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    Cell cell = s.cell(1, c.col);
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(s.attr(1, c.col), c.attr);
  }
  EXPECT_TRUE(s.cell(1, 7).reverse);
  EXPECT_TRUE(s.cell(1, 7).bold);
  EXPECT_FALSE(s.cell(1, 1).reverse);
  EXPECT_EQ(s.cell(2, 1).glyph, " ");  // never written
}

TEST(HarnessScreen, GlyphsCursorAndRawOutput) {
  // The three octal bytes are E2 99 A5, the UTF-8 form of U+2665.
  PtySession s(sh("printf '\\342\\231\\245x\\033[?25l\\033[8;21H'; sleep 5"));
  ASSERT_TRUE(s.wait_until([&] { return !s.cursor_visible(); }, 3000));
  EXPECT_EQ(s.cell(1, 1).glyph, "\u2665");
  // The length counts screen columns, not bytes: two cells here hold four bytes.
  EXPECT_EQ(s.text(1, 1, 2), "\u2665x");
  EXPECT_EQ(s.cursor(), (Position{8, 21}));
  EXPECT_NE(s.output().find("\033[?25l"), std::string::npos);
  // The heart and the x fill two of 80 columns, and the other 78 read as one space each.
  EXPECT_EQ(s.row_text(1).size(), std::string("\u2665x").size() + 78);
}

TEST(HarnessInput, TypedBytesReachTheProgram) {
  PtySession s(sh("read line; printf 'got:%s.' \"$line\""));
  ASSERT_TRUE(s.send("abc\r"));
  // The terminal's echo of the typed line takes row 1, so the answer lands on row 2.
  EXPECT_TRUE(s.wait_for_text(2, 1, "got:abc.", 3000)) << s.screen_dump();
  EXPECT_TRUE(s.wait_exit(3000).exited_with(0));
  EXPECT_FALSE(s.is_running());
}

TEST(HarnessInput, SlowBytesArriveSeparately) {
  // Without raw mode the terminal would hold the bytes back until a line end, and this sequence
  // has none.
  PtySession s(sh("stty raw -echo; dd bs=1 count=3 2>/dev/null | od -An -tx1"));
  ASSERT_TRUE(s.send_slowly("\033[A", 30));
  EXPECT_TRUE(s.wait_until([&] { return s.output().find("1b 5b 41") != std::string::npos; }, 3000))
      << s.output();
}

TEST(HarnessProcess, ExitStatusSignalAndTimeout) {
  {
    PtySession s(sh("exit 3"));
    EXPECT_TRUE(s.wait_exit(3000).exited_with(3));
  }
  {
    // exec puts sleep in the shell's own process, so the status reported is that of sleep.
    PtySession s(sh("exec sleep 30"));
    s.pump(100);
    s.signal(SIGTERM);
    ExitStatus st = s.wait_exit(3000);
    EXPECT_FALSE(st.exited);
    EXPECT_EQ(st.signal, SIGTERM);
  }
  {
    PtySession s(sh("exec sleep 30"));  // the destructor kills it
    // A wait that times out leaves the program running, as the next check shows.
    EXPECT_TRUE(s.wait_exit(100).timed_out);
    EXPECT_TRUE(s.is_running());
  }
}

TEST(HarnessProcess, EnvironmentDirectorySizeAndTerm) {
  TempDir dir;
  // ${HOME-unset} gives its fallback only when HOME is not set at all; an empty HOME would print
  // nothing.
  Launch l = sh("printf '%s:%s:%s:' \"$FOO\" \"${HOME-unset}\" \"$TERM\"; pwd; stty size");
  l.working_dir = dir.path().string();
  l.env = {{"FOO", "bar"}};
  l.unset_env = {"HOME"};
  PtySession s(l, 30, 100);
  ASSERT_TRUE(s.wait_exit(3000).exited_with(0));
  // Column 26 is the leading slash of what pwd prints. The rest of the path varies, so only its
  // last name is looked for in the raw output.
  EXPECT_EQ(s.text(1, 1, 26), "bar:unset:xterm-256color:/");
  EXPECT_NE(s.output().find(dir.path().filename().string()), std::string::npos);
  // stty prints rows before columns, the same order as the constructor's arguments.
  EXPECT_NE(s.output().find("30 100"), std::string::npos);
  EXPECT_EQ(s.cols(), 100);
  EXPECT_EQ(s.cell(30, 100).glyph, " ");
}

TEST(HarnessModes, ModesAfterTheEndAreTheOnesLeftBehind) {
  {
    PtySession s(sh("true"));
    ASSERT_TRUE(s.wait_exit(3000).exited_with(0));
    EXPECT_TRUE(cooked(s.modes_before()));
    ASSERT_TRUE(s.modes_now());
    EXPECT_EQ(modes_difference(s.modes_before(), *s.modes_now()), "");
  }
  {
    // Nothing restores the terminal after this script, so its changes must still show once it has
    // ended.
    PtySession s(sh("stty raw -echo -ixon"));
    ASSERT_TRUE(s.wait_exit(3000).exited_with(0));
    ASSERT_TRUE(s.modes_now());
    EXPECT_FALSE(cooked(*s.modes_now()));
    std::string diff = modes_difference(s.modes_before(), *s.modes_now());
    EXPECT_NE(diff.find("ICANON"), std::string::npos) << diff;
    EXPECT_NE(diff.find("IXON"), std::string::npos) << diff;
  }
}

TEST(HarnessPiped, OutputErrorStatusAndNoTerminal) {
  // With no terminal on standard input `test -t 0` fails and the echo runs. The line ends stay a
  // bare \n, as no terminal adds \r.
  PipedResult r = run_piped(sh("test -t 0 || echo notty; echo err >&2; exit 1"), 3000);
  EXPECT_TRUE(r.status.exited_with(1));
  EXPECT_EQ(r.out, "notty\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_TRUE(run_piped(sh("exec sleep 30"), 100).status.timed_out);
}

TEST(HarnessTempDir, FilesAndRemoval) {
  // A copy of the path, needed after the TempDir is gone.
  std::filesystem::path kept;
  {
    TempDir d;
    kept = d.path();
    d.write_file("A.DAT", "x");
    // With a file and a subdirectory inside, removing the directory has to take its contents too.
    std::filesystem::create_directory(d.path() / "sub");
    EXPECT_EQ(std::filesystem::file_size(d.path() / "A.DAT"), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace corvelle::e2e
