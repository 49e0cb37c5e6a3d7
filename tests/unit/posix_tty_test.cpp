/*
 * Drives PosixTty from the far end of a pseudo-terminal: the tests type and read on the master
 * side while the object under test holds the slave side. Mode checks read the slave's termios back
 * and compare them with pty.cooked, recorded before PosixTty touched the terminal. Signals the
 * process survives are raised in the test itself, once a PosixTty exists to handle them. Those
 * that end or stop it run in a forked child, and the parent inspects the terminal after waitpid.
 */
#include "platform/posix_tty.hpp"

#include "pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace corvelle {
namespace {

// The inner scope makes the destructor run after two explicit restores, so the last comparison
// shows that it leaves restored modes alone.
TEST(PosixTtyTest, RawModeAndRestore) {
  Pty pty;
  {
    PosixTty tty(pty.slave, pty.slave);
    expect_raw(pty.modes());
    tty.restore();
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
    tty.restore();  // twice changes nothing
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
  }
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
}

TEST(PosixTtyTest, DestructionRestoresToo) {
  Pty pty;
  { PosixTty tty(pty.slave, pty.slave); }
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
}

TEST(PosixTtyTest, KeysTypedAheadSurviveEnteringRawMode) {
  Pty pty;
  // Without a newline these bytes are not yet readable in cooked mode. The switch to raw must keep
  // them: a tcsetattr with TCSAFLUSH would discard both.
  pty.type("ab");
  PosixTty tty(pty.slave, pty.slave);
  std::uint8_t buf[16];
  std::size_t n = tty.read(buf, sizeof buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "ab");
}

TEST(PosixTtyTest, HandedOverModesAreTheOnesRestored) {
  Pty pty;
  std::string saved;
  {
    // This object has already made the terminal raw, so the next one cannot learn the cooked modes
    // by asking; they reach it only as the bytes in saved.
    PosixTty first(pty.slave, pty.slave);
    saved = first.original_modes();
    ASSERT_EQ(saved.size(), sizeof(termios));
    // The hand-off: the next module starts on the raw terminal.
    PosixTty next(pty.slave, pty.slave, saved);
    expect_raw(pty.modes());
    EXPECT_EQ(next.original_modes(), saved);
    next.restore();
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
  }
}

TEST(PosixTtyTest, ReadWaitAndWrite) {
  Pty pty;
  PosixTty tty(pty.slave, pty.slave);
  std::uint8_t buf[16];
  EXPECT_EQ(tty.read(buf, sizeof buf), 0u);  // nothing there: no blocking
  EXPECT_EQ(tty.wait(0), Wake::Timeout);
  // Cooked modes would consume or change each byte: ICRNL turns \r into \n, ISIG makes \x03 a
  // SIGINT, IXON swallows \x11 and IEXTEN takes \x16 as literal-next.
  pty.type("\r\x03\x11\x16");
  EXPECT_EQ(tty.wait(5000), Wake::Input);
  std::size_t n = tty.read(buf, sizeof buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\r\x03\x11\x16");  // no translation, no signals
  EXPECT_FALSE(tty.interrupt_requested());

  tty.write("a\nb");
  EXPECT_EQ(pty.output(), "a\nb");  // no output processing
  EXPECT_EQ(pty.output(0), "");     // nothing echoed
  EXPECT_FALSE(tty.closed());
}

TEST(PosixTtyTest, SignalsSetFlagsAndWakeTheWait) {
  Pty pty;
  PosixTty tty(pty.slave, pty.slave);
  EXPECT_FALSE(tty.take_resize());
  // The signal arrives before the wait starts, so it has to be remembered: a wait(-1) that noticed
  // only later signals would hang here.
  raise(SIGWINCH);
  EXPECT_EQ(tty.wait(-1), Wake::Signal);
  EXPECT_TRUE(tty.take_resize());
  EXPECT_FALSE(tty.take_resize());

  raise(SIGINT);
  EXPECT_EQ(tty.wait(-1), Wake::Signal);
  EXPECT_TRUE(tty.interrupt_requested());

  raise(SIGTERM);
  EXPECT_EQ(tty.wait(-1), Wake::Signal);
  EXPECT_EQ(tty.termination_signal(), SIGTERM);
  raise(SIGHUP);
  EXPECT_EQ(tty.termination_signal(), SIGHUP);
  EXPECT_EQ(tty.wait(0), Wake::Signal);
  EXPECT_EQ(tty.wait(0), Wake::Timeout);  // drained

  raise(SIGPIPE);  // ignored
  EXPECT_FALSE(tty.closed());
}

TEST(PosixTtyTest, TerminalGone) {
  Pty pty;
  PosixTty tty(pty.slave, pty.slave);
  close(pty.master);
  // Keeps ~Pty from closing the same descriptor number a second time.
  pty.master = -1;
  Wake w = tty.wait(5000);
  // The hang-up may first show as readable input; the read that returns 0 then settles that the
  // terminal is closed.
  EXPECT_TRUE(w == Wake::Input || w == Wake::Closed);
  std::uint8_t buf[16];
  EXPECT_EQ(tty.read(buf, sizeof buf), 0u);
  EXPECT_TRUE(tty.closed());
  EXPECT_EQ(tty.wait(-1), Wake::Closed);
  tty.write("gone");  // no failure, no signal
}

TEST(PosixTtyTest, SizeFromTheTerminalWithAFallback) {
  Pty pty;
  PosixTty tty(pty.slave, pty.slave);
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  EXPECT_EQ(tty.size().rows, 30);
  EXPECT_EQ(tty.size().cols, 100);
  // Zero rows and columns count as an unknown size, which selects the 25 by 80 fallback.
  ws = {};
  ioctl(pty.master, TIOCSWINSZ, &ws);
  EXPECT_EQ(tty.size().rows, 25);
  EXPECT_EQ(tty.size().cols, 80);
}

TEST(PosixTtyTest, EscDeadlineLongerWhenRemote) {
  const char* old = std::getenv("SSH_CONNECTION");
  // A copy, because setenv and unsetenv may invalidate the pointer getenv returned.
  std::optional<std::string> keep = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("SSH_CONNECTION");
  EXPECT_EQ(PosixTty::esc_deadline_ms(), 50);
  setenv("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22", 1);
  EXPECT_EQ(PosixTty::esc_deadline_ms(), 150);
  if (keep)
    setenv("SSH_CONNECTION", keep->c_str(), 1);
  else
    unsetenv("SSH_CONNECTION");
}

TEST(PosixTtyTest, FatalSignalRestoresThenDies) {
  Pty pty;
  pid_t pid = start_child(pty, [] {
    PosixTty tty;
    raise(SIGSEGV);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
  EXPECT_EQ(pty.output(), "\x1b[0m\x1b[?25h");
}

TEST(PosixTtyTest, FloatingPointFaultRestoresReportsAndExitsZero) {
  Pty pty;
  pid_t pid = start_child(pty, [] {
    PosixTty tty;
    raise(SIGFPE);
    // Reached only if raise returns; status 3 would then fail the check for 0.
    _exit(3);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
  EXPECT_EQ(pty.output(), "\x1b[0m\x1b[?25h Floating point error.\r\n");
}

TEST(PosixTtyTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = start_child(pty, [&] {
    PosixTty tty;
    (void)!write(ready[1], "r", 1);
    // Stopped and continued: the wait wakes, and a repaint is asked for.
    while (!tty.take_resize()) tty.wait(-1);
    (void)!write(ready[1], "c", 1);
    for (;;) tty.wait(-1);  // until the test ends it
  });
  // The child loops until killed, so this ends it on every path out of the test, failed assertions
  // included.
  Reaper reaper{pid};
  await_ready(ready[0]);
  expect_raw(pty.modes());

  kill(pid, SIGTSTP);
  int status = 0;
  // WUNTRACED lets waitpid report a stop; without it the call would block until the child ended.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
  EXPECT_EQ(pty.output(), "\x1b[0m\x1b[?25h");

  kill(pid, SIGCONT);
  // The second byte is sent only after take_resize() turned true in the child, so the modes are
  // not read before it has continued.
  await_ready(ready[0]);
  expect_raw(pty.modes());

  close(ready[0]);
  close(ready[1]);
}

TEST(PosixTtyTest, SaneCookedModesForAnUntrustedHandOff) {
  Pty pty;
  termios raw = pty.modes();
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  // The terminal is raw at this point, so the cooked bits checked below come from this call.
  pid_t pid = start_child(pty, [] { PosixTty::set_sane_cooked_modes(); });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  termios t = pty.modes();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), tcflag_t(IXON | ICRNL));
  EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  EXPECT_EQ(t.c_cc[VINTR], 3);
}

}  // namespace
}  // namespace corvelle
