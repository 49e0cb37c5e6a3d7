#include "term/typed_ahead.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/posix_tty.hpp"
#include "pty_pair.hpp"

namespace corvelle {
namespace {

std::string read_all(PosixTty& tty) {
  std::string out;
  std::uint8_t buf[64];
  for (std::size_t n; (n = tty.read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

// Until the kernel has taken in the complete lines typed on the master side.
void settle(const Pty& pty, std::size_t bytes) {
  for (int i = 0; i < 200; ++i) {
    int n = 0;
    if (ioctl(pty.slave, FIONREAD, &n) == 0 && static_cast<std::size_t>(n) >= bytes) return;
    usleep(5000);
  }
}

TEST(TypedAhead, LineEndsTakeBackTheKeysTheyWereTypedAs) {
  struct Case {
    LineEndsThen then;
    const char* waiting;
    const char* typed;
  };
  const Case cases[] = {
      {{true, false}, "ab\n\x1b\n", "ab\r\x1b\r"},  // the shell's modes: each LF was ENTER
      {{false, false}, "a\nb\r", "a\nb\r"},         // nothing was changed on the way in
      {{false, true}, "\r", "\n"},
      {{true, true}, "\r\n", "\n\r"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(as_typed_before_raw(c.waiting, c.then), c.typed)
        << testing::PrintToString(std::string(c.waiting));
}

TEST(TypedAhead, AnEnterTypedBeforeRawModeIsAnEnterAndOneTypedAfterKeepsToday) {
  Pty pty;  // cooked, with CR read as LF
  pty.type("x\r");
  settle(pty, 2);
  PosixTty tty(pty.slave, pty.slave);
  EXPECT_EQ(read_all(tty), "x\r");
  // Typed in raw mode: CR is ENTER and LF is Ctrl-J, as they come.
  pty.type("\n\r");
  ASSERT_EQ(tty.wait(1000), Wake::Input);
  EXPECT_EQ(read_all(tty), "\n\r");
}

TEST(TypedAhead, WhereCrWasIgnoredAnLfTypedBeforeRawModeStaysCtrlJ) {
  Pty pty;
  termios t = pty.modes();
  t.c_iflag |= ICRNL | IGNCR;
  tcsetattr(pty.slave, TCSANOW, &t);
  pty.type("a\r\n");
  settle(pty, 2);
  PosixTty tty(pty.slave, pty.slave);
  EXPECT_EQ(read_all(tty), "a\n");
}

TEST(TypedAhead, AnUnfinishedLineTypedBeforeRawModeArrivesToo) {
  Pty pty;
  pty.type(
      "\r\x1bOM"
      "ab");  // ENTER, then a line not yet ended
  settle(pty, 1);
  PosixTty tty(pty.slave, pty.slave);
  EXPECT_EQ(tty.wait(0), Wake::Input);
  EXPECT_EQ(read_all(tty), "\r\x1bOMab");
}

}  // namespace
}  // namespace corvelle
