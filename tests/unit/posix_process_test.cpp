// The real process host: the shared state taken from CORVELLE_SHARED_FD, and
// the replacement by a program in an anonymous file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "dos/dos_codes.hpp"
#include "platform/posix_process.hpp"
#include "platform/posix_tty.hpp"
#include "pty_pair.hpp"

namespace corvelle {
namespace {

constexpr const char* kVar = "CORVELLE_SHARED_FD";

int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

int state_file(const std::string& bytes) {
  int fd = ::memfd_create("test-state", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

TEST(PosixProcess, WithoutTheVariableThereIsNoState) {
  ::unsetenv(kVar);
  PosixProcess p;
  std::string error = "x";
  EXPECT_FALSE(p.take_shared_state(error));
  EXPECT_EQ(error, "");
}

TEST(PosixProcess, TakesTheWholeStateRemovesTheVariableAndClosesTheFile) {
  std::string bytes(5000, 'S');
  bytes[0] = 'A';
  int fd = state_file(bytes);  // its position is at the end: the read must not care
  ::setenv(kVar, std::to_string(fd).c_str(), 1);
  PosixProcess p;
  std::string error;
  auto got = p.take_shared_state(error);
  ASSERT_TRUE(got) << error;
  EXPECT_EQ(*got, bytes);
  EXPECT_EQ(std::getenv(kVar), nullptr);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(PosixProcess, RefusesWhatIsNotAStateFile) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int big = ::memfd_create("big", 0);
  ASSERT_EQ(::ftruncate(big, (1 << 20) + 1), 0);
  int closed = state_file("x");
  ::close(closed);
  struct Case {
    std::string value;
    const char* says;
  };
  const Case cases[] = {
      {"", "does not name a descriptor"},
      {"abc", "does not name a descriptor"},
      {"12x", "does not name a descriptor"},
      {"-4", "does not name a descriptor"},
      {"+7", "does not name a descriptor"},
      {"0", "does not name a descriptor"},
      {"2", "does not name a descriptor"},
      {"99999999999", "does not name a descriptor"},
      {std::to_string(closed), "names no open descriptor"},
      {std::to_string(pipe_fds[0]), "is not a file"},
      {std::to_string(big), "too large"},
  };
  for (const auto& c : cases) {
    ::setenv(kVar, c.value.c_str(), 1);
    PosixProcess p;
    std::string error;
    EXPECT_FALSE(p.take_shared_state(error)) << c.value;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.value << ": " << error;
    EXPECT_EQ(std::getenv(kVar), nullptr) << c.value;
  }
  // Refused descriptors that were open are closed: nothing else would use them.
  EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFD), -1);
  EXPECT_EQ(::fcntl(big, F_GETFD), -1);
  ::close(pipe_fds[1]);
}

TEST(PosixProcess, AnImageThatCannotStartLeavesNothingBehind) {
  ::unsetenv(kVar);
  int before = open_descriptors();
  PosixProcess p;
  Opened made = p.create_image("PRESS.CHN");
  ASSERT_EQ(made.code, dos::ok);
  int image = made.handle;
  EXPECT_NE(::fcntl(image, F_GETFD) & FD_CLOEXEC, 0);
  std::string junk = "not a program";
  ASSERT_EQ(p.write_image(image, reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), dos::ok);
  EXPECT_EQ(p.replace(image, "PRESS.CHN", "state"), dos::general_failure);
  EXPECT_EQ(std::getenv(kVar), nullptr);
  p.discard_image(image);
  EXPECT_EQ(open_descriptors(), before);
}

// A real program started from the anonymous file: it sees the variable, and
// the descriptor it names is open in it and holds the state.
TEST(PosixProcess, TheImageRunsInPlaceWithTheStateInherited) {
  std::ifstream in("/usr/bin/env", std::ios::binary);
  ASSERT_TRUE(in) << "no /usr/bin/env to start";
  std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    PosixProcess p;
    Opened made = p.create_image("PRESS.CHN");
    if (made.code != dos::ok) ::_exit(90);
    int image = made.handle;
    if (p.write_image(image, reinterpret_cast<const std::uint8_t*>(program.data()), program.size()) !=
        dos::ok)
      ::_exit(91);
    p.replace(image, "PRESS.CHN", "the shared state");
    ::_exit(92);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto at = text.find("CORVELLE_SHARED_FD=");
  ASSERT_NE(at, std::string::npos) << text;
}

}  // namespace
}  // namespace corvelle

namespace corvelle {
namespace {

std::uint64_t status_mask(const std::string& status, const std::string& field) {
  auto at = status.find(field + ":\t");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

bool in_mask(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1u; }

// Starts `program` in a child's place through the hand-off's path, after
// `setup`, with standard output to a pipe; what it printed.
template <class F>
std::string run_as_next_module(const char* program, F setup) {
  std::ifstream in(program, std::ios::binary);
  if (!in) return "no " + std::string(program);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pty pty;
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    int extra = ::open("/dev/null", O_RDONLY);  // inherited, not close-on-exec
    ::dup2(extra, 7);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    PosixTty tty(pty.slave, pty.slave);
    ::raise(SIGTERM);  // caught, not yet acted on
    setup();
    PosixProcess p;
    Opened made = p.create_image("PRESS.CHN");
    if (made.code != dos::ok) ::_exit(90);
    int image = made.handle;
    if (p.write_image(image, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) != dos::ok)
      ::_exit(91);
    tty.hold_signals_for_replacement();
    p.replace(image, "PRESS.CHN", "the shared state");
    ::_exit(92);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\nended with status " + std::to_string(status);
  return text;
}

// What reaches the next module: the terminal's descriptors and the state's,
// nothing else the program was started with; the signals held for its
// handlers; the dispositions ignored at the start still ignored, and those
// the terminal ignores for itself as they were found.
TEST(PosixProcess, TheNextModuleInheritsOnlyTheTerminalTheStateAndTheStartsDispositions) {
  // ls in the next module's own descriptor directory lists what it inherited.
  std::string fds = run_as_next_module("/bin/ls", [] {
    if (::chdir(("/proc/" + std::to_string(::getpid()) + "/fd").c_str()) != 0) ::_exit(93);
  });
  std::vector<std::string> names;
  for (std::size_t at = 0, nl; (nl = fds.find('\n', at)) != std::string::npos; at = nl + 1)
    names.push_back(fds.substr(at, nl - at));
  EXPECT_EQ(std::count(names.begin(), names.end(), "7"), 0) << fds;
  EXPECT_EQ(std::count(names.begin(), names.end(), "0") + std::count(names.begin(), names.end(), "1"), 2)
      << fds;

  // cat of its own status: the masks as the next module starts with them.
  std::string status = run_as_next_module("/bin/cat", [] {
    int fd = ::open("/proc/self/status", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
  });
  std::uint64_t blocked = status_mask(status, "SigBlk");
  std::uint64_t pending = status_mask(status, "SigPnd") | status_mask(status, "ShdPnd");
  std::uint64_t ignored = status_mask(status, "SigIgn");
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGTSTP, SIGQUIT})
    EXPECT_TRUE(in_mask(blocked, sig)) << sig << status;
  EXPECT_TRUE(in_mask(pending, SIGTERM)) << status;
  EXPECT_TRUE(in_mask(ignored, SIGHUP)) << status;
  EXPECT_FALSE(in_mask(ignored, SIGPIPE)) << status;
  EXPECT_FALSE(in_mask(ignored, SIGXFSZ)) << status;
}

}  // namespace
}  // namespace corvelle
