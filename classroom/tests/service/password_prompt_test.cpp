// The teacher's password prompt on a real terminal: typed twice, never shown.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "classroom_harness.hpp"

namespace classroom::testing {
namespace {

// Reads what the terminal shows until `want` appears or `timeout_ms` passes.
bool read_until(int master, std::string& shown, const std::string& want, int timeout_ms) {
  // The deadline is fixed once, so output that trickles in cannot stretch the wait: each pass
  // polls only for the time still left.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (shown.find(want) == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the top, where the deadline alone decides
    // whether to give up.
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return shown.find(want) != std::string::npos;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(PasswordPrompt, OnATerminalThePasswordIsAskedTwiceAndNeverEchoed) {
  TestClass cls({});
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, so the program
  // prompts there as it would for a person.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string program = classroom_program(), dir = cls.dir.string();
    ::execl(program.c_str(), program.c_str(), "add-student", "--class", dir.c_str(), "zoe", nullptr);
    ::_exit(127);
  }
  std::string shown;
  // Typing must wait for the prompt: keys sent while the terminal still echoes would show up and
  // fail the last check.
  ASSERT_TRUE(read_until(master, shown, "Password for zoe: ", 10000)) << shown;
  // ENTER on a terminal sends a carriage return; 12 letters and that one make 13 bytes.
  ASSERT_EQ(::write(master, "secret-words\r", 13), 13);
  ASSERT_TRUE(read_until(master, shown, "The same password again: ", 10000)) << shown;
  ASSERT_EQ(::write(master, "secret-words\r", 13), 13);
  ASSERT_TRUE(read_until(master, shown, "added 1 student", 20000)) << shown;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // Nothing is ever cut from the collected text, so this covers both prompts.
  EXPECT_EQ(shown.find("secret"), std::string::npos) << "the password was shown:\n" << shown;
  EXPECT_NE(run_cli({"list", "--class", cls.dir.string()}).out.find("zoe"), std::string::npos);
}

}  // namespace
}  // namespace classroom::testing
