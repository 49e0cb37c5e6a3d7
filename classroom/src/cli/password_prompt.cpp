/*
 * Reads a new password twice from standard input and returns it only when password_problem has no
 * complaint and both entries match. ask_new_password finds out once whether input is a terminal;
 * read_line then handles the prompt and the echo for one line.
 */
#include "cli/password_prompt.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "auth/passwords.hpp"

namespace classroom {

namespace {

// One line with echo off; the terminal's modes come back whatever happens.
// The prompt comes only once echo is off, so nothing typed at it is shown.
std::optional<std::string> read_line(const std::string& prompt, bool terminal) {
  termios saved{};
  bool hidden = false;
  if (terminal) {
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // ECHONL still shows the newline, so the cursor moves on after Enter.
      quiet.c_lflag |= ECHONL;
      hidden = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    std::fprintf(stderr, "%s", prompt.c_str());
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  // Done before the result is looked at, so end of input restores the echo too.
  if (hidden) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> ask_new_password(const std::string& for_whom) {
  bool terminal = isatty(STDIN_FILENO) == 1;
  auto first = read_line("Password for " + for_whom + ": ", terminal);
  if (!first) {
    std::fprintf(stderr, "corvelle-classroom: no password given\n");
    return std::nullopt;
  }
  // Checked before the second prompt, so an unacceptable password is not typed twice.
  if (std::string why = password_problem(*first); !why.empty()) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", why.c_str());
    return std::nullopt;
  }
  auto second = read_line("The same password again: ", terminal);
  if (!second || *second != *first) {
    std::fprintf(stderr, "corvelle-classroom: the two passwords differ; nothing changed\n");
    return std::nullopt;
  }
  return first;
}

}  // namespace classroom
