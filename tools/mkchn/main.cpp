// mkchn EXECUTABLE OUTPUT: packs a program into a module file that the
// hand-off accepts. Exit status 0 done, 1 failed (one line on standard
// error), 2 wrong use.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "handoff/module_header.hpp"
#include "host/host_calls.hpp"

namespace host = corvelle::host;

namespace {

void complain(const std::string& line) {
  std::string text = line + "\n";
  host::write_all(STDERR_FILENO, text.data(), text.size());
}

constexpr std::string_view kHelp =
    "usage: mkchn EXECUTABLE OUTPUT\n"
    "Packs EXECUTABLE (a program built on the Corvelle runtime, or a #! script)\n"
    "into the module file OUTPUT that a module's hand-off loads.\n"
    "  --help     this text\n"
    "  --version  the version\n";

// The whole file, or the reason it cannot be had. Opened without waiting, so
// a pipe of that name is refused at once instead of waiting for a writer.
std::string read_file(const char* path, std::string& out) {
  int fd = host::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (host::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    host::close(fd);
    return "not a regular file";
  }
  char buf[65536];
  for (;;) {
    host::Transfer t = host::read_full(fd, buf, sizeof buf);
    if (t.error != 0) {
      std::string why = std::strerror(t.error);
      host::close(fd);
      return why;
    }
    out.append(buf, t.bytes);
    if (t.bytes < sizeof buf || out.size() > corvelle::kMaxModulePayload) break;
  }
  host::close(fd);
  return {};
}

// What can start in a module's place: an executable ELF program (a plain
// or a position-independent one) or a script that names its interpreter.
bool startable(std::string_view payload) {
  if (payload.starts_with("#!")) return true;
  constexpr std::string_view kElf =
      "\x7f"
      "ELF";
  constexpr std::size_t kTypeAt = 16;  // e_type, in the file's own byte order
  if (!payload.starts_with(kElf) || payload.size() < kTypeAt + 2) return false;
  const bool little = payload[5] == 1;
  const auto lo = static_cast<unsigned char>(payload[little ? kTypeAt : kTypeAt + 1]);
  const auto hi = static_cast<unsigned char>(payload[little ? kTypeAt + 1 : kTypeAt]);
  const unsigned type = lo | hi << 8;
  constexpr unsigned kExecutable = 2, kPositionIndependent = 3;
  return type == kExecutable || type == kPositionIndependent;
}

// Written under a temporary name first, so a failure never leaves half a
// module under the real one. The temporary file is always a new one (O_EXCL:
// a link someone put there is never followed), and only a file is replaced:
// renaming over a device or a pipe of that name (/dev/null, say) would put a
// file in its place.
std::string write_file(const std::string& path, const std::string& bytes) {
  struct stat st {};
  if (host::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return "not a regular file";
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 64; ++attempt) {
    temp = path + "." + std::to_string(host::process_id()) + "-" + std::to_string(attempt) + ".mkchn-tmp";
    fd = host::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno != EEXIST) return std::strerror(errno);
  }
  if (fd < 0) return std::strerror(EEXIST);
  host::Transfer t = host::write_all(fd, bytes.data(), bytes.size());
  bool ok = t.error == 0 && t.bytes == bytes.size();
  std::string why = ok ? "" : std::strerror(t.error != 0 ? t.error : ENOSPC);
  if (ok && host::sync(fd) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (host::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && host::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) host::unlink(temp.c_str());
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = corvelle::tools::common_options(argc, argv, "mkchn", kHelp)) return *status;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) != "--" || !operands.empty()) operands.push_back(argv[i]);
  if (operands.size() != 2) {
    complain("usage: mkchn EXECUTABLE OUTPUT (mkchn --help says more)");
    return corvelle::tools::kUsageStatus;
  }
  const char* program = operands[0];
  const char* output = operands[1];
  std::string payload;
  std::string why = read_file(program, payload);
  if (!why.empty()) {
    complain(std::string("mkchn: cannot read ") + program + ": " + why);
    return 1;
  }
  if (payload.size() > corvelle::kMaxModulePayload) {
    complain(std::string("mkchn: ") + program + " is larger than the " +
             std::to_string(corvelle::kMaxModulePayload >> 20) + " MiB a module may carry");
    return 1;
  }
  if (!startable(payload)) {
    complain(std::string("mkchn: ") + program +
             " is neither an executable program (ELF) nor a script starting with #!");
    return 1;
  }
  why = write_file(output, corvelle::make_module_file(payload));
  if (!why.empty()) {
    complain(std::string("mkchn: cannot write ") + output + ": " + why);
    return 1;
  }
  return 0;
}
