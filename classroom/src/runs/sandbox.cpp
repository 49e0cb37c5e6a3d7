#include "runs/sandbox.hpp"

#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace classroom {

namespace fs = std::filesystem;

namespace {

// The data a text-mode program reads besides its libraries: terminal
// descriptions and the locale.
constexpr const char* kDataDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                     "/usr/lib/locale"};
// The devices of a run's /dev, bound from the machine's.
constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};
constexpr int kMaxLinks = 16;
const std::string kOldRoot = "/oldroot";
const std::string kNewRoot = "/newroot";

void add_unique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// `path` as the sandbox must show it: every symbolic link on the way kept as
// a link, the real file or directory at the end bound.
void need(SandboxPlan& plan, const fs::path& path, int depth) {
  if (depth > kMaxLinks || !path.is_absolute()) return;
  fs::path p = path.lexically_normal();
  fs::path cur = "/";
  for (auto it = std::next(p.begin()); it != p.end(); ++it) {
    if (it->empty()) continue;
    fs::path next = cur / *it;
    std::error_code ec;
    auto st = fs::symlink_status(next, ec);
    if (ec || !fs::exists(st)) return;
    if (fs::is_symlink(st)) {
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return;
      std::pair<std::string, std::string> link{next.string(), target.string()};
      if (std::find(plan.symlinks.begin(), plan.symlinks.end(), link) == plan.symlinks.end())
        plan.symlinks.push_back(link);
      fs::path resolved = target.is_absolute() ? target : cur / target;
      for (auto rest = std::next(it); rest != p.end(); ++rest) resolved /= *rest;
      need(plan, resolved, depth + 1);
      return;
    }
    cur = next;
  }
  add_unique(plan.binds, cur.string());
}

// The loader named in the program's header, or empty for a static program.
std::string elf_interpreter(const std::string& program) {
  std::ifstream in(program, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the run's program " + program);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64)
    return {};
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<Elf64_Off>(i) * eh.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) return {};
    if (ph.p_type != PT_INTERP) continue;
    std::string name(ph.p_filesz, '\0');
    in.seekg(static_cast<std::streamoff>(ph.p_offset));
    if (!in.read(name.data(), static_cast<std::streamsize>(name.size()))) return {};
    return name.c_str();
  }
  return {};
}

// The libraries the loader would map for `program`, from its own listing.
std::vector<std::string> loader_list(const std::string& loader, const std::string& program) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    const char* argv[] = {loader.c_str(), "--list", program.c_str(), nullptr};
    const char* envp[] = {nullptr};
    ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (pid > 0)
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  // Lines read "name => /path (0x...)" or "/path (0x...)".
  std::vector<std::string> libs;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t arrow = line.find("=> ");
    std::size_t start = arrow == std::string::npos ? line.find('/') : arrow + 3;
    if (start == std::string::npos || start >= line.size() || line[start] != '/') continue;
    std::size_t stop = line.find(" (", start);
    libs.push_back(line.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
  }
  return libs;
}

// Whatever lies under a bound directory comes with it.
void drop_covered(SandboxPlan& plan) {
  auto covered = [&](const std::string& p) {
    for (const std::string& b : plan.binds)
      if (p.size() > b.size() && p.compare(0, b.size(), b) == 0 && p[b.size()] == '/') return true;
    return false;
  };
  std::vector<std::string> binds;
  for (const std::string& b : plan.binds)
    if (!covered(b)) binds.push_back(b);
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& l : plan.symlinks)
    if (!covered(l.first)) links.push_back(l);
  plan.binds = std::move(binds);
  plan.symlinks = std::move(links);
}

// --- in the run's process, before its program starts ---

bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool make_dirs(const std::string& path) {
  std::string cur;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    cur = path.substr(0, end);
    if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    at = end + 1;
  }
  return true;
}

bool make_mount_point(const std::string& target, bool directory) {
  if (directory) return make_dirs(target);
  if (!make_dirs(fs::path(target).parent_path().string())) return false;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A mount point in the run's root for the machine's `path`, a directory or
// a file as the source is. False when the source is not there.
bool mount_point_for(const std::string& path) {
  struct stat st {};
  if (::stat((kOldRoot + path).c_str(), &st) != 0) return false;
  return make_mount_point(kNewRoot + path, S_ISDIR(st.st_mode));
}

bool bind(const std::string& path) {
  return ::mount((kOldRoot + path).c_str(), (kNewRoot + path).c_str(), nullptr, MS_BIND | MS_REC, nullptr) ==
         0;
}

// Flags added to a mount and all below it; those it has already are kept
// (a namespace of ours could not clear them anyway).
bool restrict_mounts(const std::string& path, std::uint64_t flags) {
  mount_attr attr{};
  attr.attr_set = flags;
  return ::mount_setattr(AT_FDCWD, path.c_str(), AT_RECURSIVE, &attr, sizeof attr) == 0;
}

std::string device_path(const char* name) { return std::string("/dev/") + name; }

bool has_device(const char* name) { return ::access((kOldRoot + device_path(name)).c_str(), F_OK) == 0; }

}  // namespace

SandboxPlan sandbox_plan(const std::string& program) {
  SandboxPlan plan;
  fs::path exe = fs::absolute(program);
  std::string loader = elf_interpreter(exe.string());
  need(plan, exe, 0);
  if (!loader.empty()) {
    need(plan, loader, 0);
    for (const std::string& lib : loader_list(loader, exe.string())) need(plan, lib, 0);
  }
  for (const char* dir : kDataDirs) need(plan, dir, 0);
  drop_covered(plan);
  return plan;
}

int sandbox_clone_flags() { return CLONE_NEWUSER | CLONE_NEWPID; }

const char* enter_sandbox(const SandboxPlan& plan, const std::string& data_dir, unsigned uid, unsigned gid) {
  // The run keeps its user's own numbers, so its program holds no
  // capability once it starts.
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return "cannot map the run's user into its namespace";
  // Owned by the run's user namespace, as if made by the clone. A mount
  // namespace made for a less privileged user gets the machine's shared
  // mounts as slaves: nothing mounted here reaches the machine's.
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWCGROUP) != 0)
    return "cannot make the run's namespaces";
  // A scratch root holding the machine's at /oldroot and the run's own at
  // /newroot; the machine's is dropped with the scratch root once the run's is
  // made.
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64k") != 0)
    return "cannot mount the sandbox's scratch root";
  if (::mkdir("/tmp/oldroot", 0755) != 0 || ::mkdir("/tmp/newroot", 0755) != 0 ||
      ::mount("tmpfs", "/tmp/newroot", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=256k") != 0)
    return "cannot make the sandbox's root";
  if (::syscall(SYS_pivot_root, "/tmp", "/tmp/oldroot") != 0 || ::chdir("/") != 0)
    return "cannot enter the sandbox's scratch root";
  // Every mount point first, while the run's root can still be written.
  for (const std::string& path : plan.binds)
    if (!mount_point_for(path)) return "cannot bind the program's files";
  for (const auto& [path, target] : plan.symlinks) {
    std::string at = kNewRoot + path;
    if (!make_dirs(fs::path(at).parent_path().string()) || ::symlink(target.c_str(), at.c_str()) != 0)
      return "cannot link the program's files";
  }
  if (!mount_point_for(data_dir)) return "cannot bind the run's data directory";
  for (const char* dev : kDevices)
    if (has_device(dev) && !make_mount_point(kNewRoot + device_path(dev), false))
      return "cannot make the run's devices";
  std::string proc = kNewRoot + "/proc";
  if (!make_dirs(proc)) return "cannot mount the run's /proc";
  // The program's files, then the root and all of them read-only at once.
  for (const std::string& path : plan.binds)
    if (!bind(path)) return "cannot bind the program's files";
  if (!restrict_mounts(kNewRoot, MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV))
    return "cannot make the sandbox's root read-only";
  for (const char* dev : kDevices)
    if (has_device(dev) && ::mount((kOldRoot + device_path(dev)).c_str(),
                                   (kNewRoot + device_path(dev)).c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "cannot make the run's devices";
  if (!bind(data_dir) || !restrict_mounts(kNewRoot + data_dir, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV))
    return "cannot bind the run's data directory";
  if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return "cannot mount the run's /proc";
  // The run's root takes the scratch root's place, which comes to lie over
  // it and goes with the machine's below it in one unmount.
  if (::chdir(kNewRoot.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
      ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0)
    return "cannot enter the sandbox's root";
  ::sethostname("corvelle-run", 12);
  // No capability survives the program's start, even for a server run as root.
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "cannot forbid new privileges";
  return nullptr;
}

}  // namespace classroom
