#include "runs/sandbox.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace classroom {

namespace fs = std::filesystem;

namespace {

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path p = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// The system's top-level directories a program needs, read-only; on a
// merged-/usr system most are links into /usr and stay links.
void add_system(std::vector<std::string>& args) {
  for (const char* top : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    auto st = fs::symlink_status(top, ec);
    if (ec || !fs::exists(st)) continue;
    if (fs::is_symlink(st)) {
      args.insert(args.end(), {"--symlink", fs::read_symlink(top, ec).string(), top});
    } else if (fs::is_directory(st)) {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
}

std::vector<std::string> sandbox_args(const std::string& bwrap, const std::string& program,
                                      const std::string& data_dir) {
  std::vector<std::string> args{bwrap, "--unshare-all", "--cap-drop", "ALL"};
  add_system(args);
  args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
  std::string real = fs::weakly_canonical(program).string();
  if (real.rfind("/usr/", 0) != 0) args.insert(args.end(), {"--ro-bind", real, real});
  args.insert(args.end(), {"--bind", data_dir, data_dir, "--chdir", data_dir, "--", real});
  return args;
}

}  // namespace

SandboxChoice find_sandbox() {
  std::string bwrap = find_on_path("bwrap");
  if (bwrap.empty()) return {{}, "bubblewrap (bwrap) is not installed"};
  std::error_code ec;
  fs::path probe = fs::temp_directory_path(ec);
  std::vector<std::string> args = sandbox_args(bwrap, "/bin/true", probe.string());
  pid_t pid = ::fork();
  if (pid < 0) return {{}, "cannot start bubblewrap to try it"};
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {{}, "bubblewrap is installed but cannot make a sandbox here"};
  return {bwrap, {}};
}

std::vector<std::string> run_command(const SandboxChoice& sandbox, const std::string& program,
                                     const std::string& data_dir) {
  if (sandbox.bwrap.empty()) return {program};
  return sandbox_args(sandbox.bwrap, program, data_dir);
}

}  // namespace classroom
