// Faults the real host gives a whole run: a data directory on a small file system that fills
// while PRORAT.DAT is written, a data directory removed as the probe opens it, a data file
// locked by another process. Each brings the recovery box with its mark, loses nothing that
// was there, and ENTER in the box (once the fault is gone) completes the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "handoff/module_header.hpp"
#include "expected_screens.hpp"
#include "full_run.hpp"
#include "module_files.hpp"
#include "run_steps.hpp"

namespace corvelle::e2e {
namespace {

namespace fs = std::filesystem;
using expected::kNoMark;
using expected::kPathMark;
using expected::Marks;
using expected::Screen;

// 55 bytes in the table's form that no first pass writes.
const std::string kOldTable = [] {
  std::string t;
  for (int i = 0; i < 11; ++i) t += "1,1\r\n";
  return t;
}();

std::size_t hidden_files(const fs::path& d) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(d))
    if (e.path().filename().string().front() == '.') ++n;
  return n;
}

class HostFaults : public FullRun {
 protected:
  // The box over `under` with `marks`, and nothing more after it.
  void expect_box(const Screen& under, Marks marks) {
    const Screen want = expected::with_box(under, marks);
    ASSERT_TRUE(wait_for_screen(*session, want));
    session->pump(50);
    ASSERT_TRUE(shows(*session, want)) << screen_difference(*session, want);
  }
  // ENTER in the box, `typed` at the field, the endorsement's ENTER: the next module starts.
  void retry_completes(const Screen& under, std::string_view typed) {
    ASSERT_TRUE(session->send("\r"));
    ASSERT_TRUE(wait_for_field(*session, expected::after_box(under)));
    ASSERT_TRUE(enter_data_path(*session, typed));
    ASSERT_TRUE(wait_for_endorsement(*session));
    ASSERT_TRUE(pass_endorsement(*session));
    auto report = finish();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->data_path, std::string(typed));
  }
};

// A mount namespace of this test's own (the test runs in a process of its own), so the small
// file system is seen by this test and the program it starts, and goes with them. An empty
// string when that is allowed, else why not.
std::string private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the privilege, a user namespace may still give it.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace: ") + std::strerror(errno);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  return {};
}

// Fills the file system that holds `dir` to the last block.
void fill(const fs::path& dir) {
  int fd = ::open((dir / "FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  static const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {}
  for (std::size_t n = 512; n > 0; n /= 2)
    while (::write(fd, block.data(), n) > 0) {}
  ::close(fd);
}

TEST_F(HostFaults, ASmallFileSystemThatFillsWhileTheTableIsWrittenKeepsTheOldTable) {
  const std::string why = private_mounts();
  if (!why.empty()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << why << ")";
  put_module();
  const fs::path data = cwd() / "data";
  fs::create_directories(data);
  ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0) << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{data};
  create_required_files(data);
  write_bytes(data / "PRORAT.DAT", kOldTable);

  start();
  ASSERT_TRUE(reach_data_path_field(*session));
  ASSERT_TRUE(enter_data_path(*session, "data/"));
  ASSERT_TRUE(wait_for_endorsement(*session));
  ASSERT_NO_FATAL_FAILURE(fill(data));  // the check has passed; now the disk is full
  ASSERT_TRUE(pass_endorsement(*session));
  ASSERT_NO_FATAL_FAILURE(expect_box(expected::endorsement_with_wait(), kNoMark));
  EXPECT_EQ(read_bytes(data / "PRORAT.DAT"), kOldTable) << "the old table is whole";
  EXPECT_EQ(hidden_files(data), 0u) << "no temporary file is left";

  fs::remove(data / "FILLER");
  ASSERT_NO_FATAL_FAILURE(retry_completes(expected::endorsement_with_wait(), "data/"));
  EXPECT_TRUE(is_proration_table(read_bytes(data / "PRORAT.DAT")));
  EXPECT_NE(read_bytes(data / "PRORAT.DAT"), kOldTable);
  EXPECT_EQ(hidden_files(data), 0u);
}

// Holds the program at its open of a directory while the test changes things. With fanotify
// (where the test may use it) the open itself waits for the test's answer; elsewhere inotify
// tells of the open and the program is stopped, which it may outrun.
class OpenGate {
 public:
  explicit OpenGate(const fs::path& dir) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 &&
        ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, dir.c_str()) == 0) {
      holds_ = true;
      return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
  }
  ~OpenGate() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool holds() const { return holds_; }
  // Until the program opens the directory; it then waits (or is stopped) there.
  bool wait_for_open(PtySession& s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) return false;
    if (!holds_) {
      s.signal(SIGSTOP);
      return true;
    }
    alignas(fanotify_event_metadata) char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < static_cast<ssize_t>(sizeof(fanotify_event_metadata))) return false;
    held_ = reinterpret_cast<fanotify_event_metadata*>(buf)->fd;
    return true;
  }
  void release(PtySession& s) {
    if (!holds_) {
      s.signal(SIGCONT);
      return;
    }
    fanotify_response answer{held_, FAN_ALLOW};
    (void)!::write(fd_, &answer, sizeof answer);
    ::close(held_);
  }

 private:
  int fd_ = -1;
  bool holds_ = false;
  int held_ = -1;
};

TEST_F(HostFaults, ADataDirectoryRemovedWhenTheProbeOpensItFailsTheCheck) {
  bool held_in_time = false;
  for (int attempt = 1; attempt <= 3 && !held_in_time; ++attempt) {
    dir = std::make_unique<TempDir>();
    put_module();
    const fs::path data = put_data_files("data");
    OpenGate gate(data);
    start();
    ASSERT_TRUE(reach_data_path_field(*session));
    ASSERT_TRUE(session->send("data/\r"));
    ASSERT_TRUE(gate.wait_for_open(*session)) << "the probe never opened the directory";
    // Taken away by its names: opening the directory here would wait at the gate too.
    for (auto name : required_data_files()) fs::remove(data / name);
    fs::remove(data);
    gate.release(*session);

    // The check finds the directory gone: refused (21), no mark.
    const Screen box = expected::with_box(expected::data_path_typed("data/"), kNoMark);
    if (!wait_for_screen(*session, box) && !gate.holds() &&
        shows(*session, expected::screen_of(expected::endorsement_page())))
      continue;  // the stop came after the check: once more
    held_in_time = true;
    ASSERT_NO_FATAL_FAILURE(expect_box(expected::data_path_typed("data/"), kNoMark));
    // Typed again, the path is missing now: the path mark.
    ASSERT_TRUE(session->send("\r"));
    ASSERT_TRUE(wait_for_field(*session, expected::after_box(expected::data_path_typed("data/"))));
    ASSERT_TRUE(enter_data_path(*session, "data/"));
    ASSERT_NO_FATAL_FAILURE(expect_box(expected::data_path_typed("data/"), kPathMark));
    // Put back, the run completes.
    put_data_files("data");
    ASSERT_NO_FATAL_FAILURE(retry_completes(expected::data_path_typed("data/"), "data/"));
  }
  EXPECT_TRUE(held_in_time) << "the program was never stopped before its check";
}

TEST_F(HostFaults, ADataFileLockedByAnotherProcessFailsTheCheckUntilItIsReleased) {
  put_module();
  const fs::path data = put_data_files("data");
  // This test's process is the other process: it holds the lock the check would take.
  int holder = ::open((data / "BAL5.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &fl), 0);

  start();
  ASSERT_TRUE(reach_data_path_field(*session));
  ASSERT_TRUE(enter_data_path(*session, "data/"));
  ASSERT_NO_FATAL_FAILURE(expect_box(expected::data_path_typed("data/"), kNoMark));
  EXPECT_EQ(read_bytes(data / "BAL5.DAT"), "BAL5.DAT") << "the locked file is untouched";

  ::close(holder);
  ASSERT_NO_FATAL_FAILURE(retry_completes(expected::data_path_typed("data/"), "data/"));
}

// The peak resident memory of this test's child (the program on the terminal), in KiB; 0
// when it cannot be read.
long child_peak_kib() {
  std::ifstream children("/proc/thread-self/children");
  int pid = 0;
  if (!(children >> pid)) return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A file of `size` bytes that holds `head` and holes after it.
void sparse_file(const fs::path& file, std::string_view head, off_t size) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
  ::close(fd);
}

std::string header_announcing(std::uint32_t payload_length) {
  ModuleHeader h;
  h.payload_length = payload_length;
  h.payload_crc = 0x12345678;
  auto b = encode_module_header(h);
  return std::string(b.begin(), b.end());
}

// PRESS.CHN that the real host makes hard to read: each brings the box over the endorsement
// page with its mark, at once, without reading what it need not, and a good module then
// starts.
TEST_F(HostFaults, ModulesTheHostMakesHardToReadEachBringTheBoxWithItsMark) {
  constexpr off_t kGiB = off_t{1} << 30;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    bool missing_files_mark;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, true},
      {"a sparse file of 4 GiB of zeros", [](const fs::path& at) { sparse_file(at, "", 4 * kGiB); }, false},
      {"a sparse file of 4 GiB whose header announces the largest payload",
       [](const fs::path& at) { sparse_file(at, header_announcing(kMaxModulePayload), 4 * kGiB); }, false},
      {"a sparse file of 4 GiB whose header announces 3 GiB",
       [](const fs::path& at) {
         sparse_file(at, header_announcing(static_cast<std::uint32_t>(3 * kGiB)), 4 * kGiB);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir = std::make_unique<TempDir>();
    put_data_files("data");
    ASSERT_NO_FATAL_FAILURE(c.place(cwd() / "PRESS.CHN"));
    start();
    ASSERT_TRUE(run_to_wait_indicator(*session, "data/"));
    ASSERT_NO_FATAL_FAILURE(expect_box(expected::endorsement_with_wait(), {false, c.missing_files_mark}));
    // Under a wrapper (valgrind) the child's memory is the wrapper's.
    if (std::getenv("CORVELLE_E2E_WRAPPER") == nullptr) {
      EXPECT_LT(child_peak_kib(), 512 * 1024) << "KiB at the box: the module was not read into memory";
    }
    fs::remove(cwd() / "PRESS.CHN");
    put_module();
    ASSERT_NO_FATAL_FAILURE(retry_completes(expected::endorsement_with_wait(), "data/"));
  }
}

}  // namespace
}  // namespace corvelle::e2e
