// The real process host: the shared state taken from CORVELLE_SHARED_FD, and
// the replacement by a program in an anonymous file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dosfs/dos_codes.hpp"
#include "platform/process/posix_process.hpp"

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
  int fd = state_file(bytes);   // its position is at the end: the read must not care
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
  int image = -1;
  ASSERT_EQ(p.create_image("PRESS.CHN", image), dos::ok);
  EXPECT_NE(::fcntl(image, F_GETFD) & FD_CLOEXEC, 0);
  std::string junk = "not a program";
  ASSERT_EQ(p.write_image(image, reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()),
            dos::ok);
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
    int image = -1;
    if (p.create_image("PRESS.CHN", image) != dos::ok) ::_exit(90);
    if (p.write_image(image, reinterpret_cast<const std::uint8_t*>(program.data()),
                      program.size()) != dos::ok)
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
