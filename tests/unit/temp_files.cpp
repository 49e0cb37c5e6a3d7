/*
 * Builds the disk state a test starts from, including locks held through separate descriptors
 * until destruction, and schedules write faults for the layer to meet.
 */
#include "temp_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace corvelle {

namespace fs = std::filesystem;

TempFiles::TempFiles() = default;

TempFiles::~TempFiles() {
  for (int fd : holders_) ::close(fd);
}

void TempFiles::add_dir(const std::string& path) { tree_.dir(path); }

void TempFiles::add_file(const std::string& path, const std::string& bytes, bool read_only) {
  tree_.put(path, bytes, read_only ? 0444 : 0644);
}

void TempFiles::lock_elsewhere(const std::string& path) {
  int fd = ::open(tree_.at(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("lock_elsewhere: " + path);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The lock belongs to this open file description, not to the process, so another open in the
  // same process can conflict with it.
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) throw std::runtime_error("lock_elsewhere: lock");
  holders_.push_back(fd);
}

void TempFiles::disk_full_after(std::size_t stored, int nth) {
  if (stored == 0) {
    faults.fail(host::Call::write, ENOSPC, nth);
    return;
  }
  // For (100, 2), write 2 is cut to 100 bytes and write 3 fails with ENOSPC.
  faults.short_transfer(host::Call::write, stored, nth);
  faults.fail(host::Call::write, ENOSPC, nth + 1);
}

int TempFiles::temporary_files() const {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(tree_.root, ec)) {
    std::string name = e.path().filename().string();
    // The length test rules out ".tmp" itself, whose single dot would satisfy both ends.
    if (name.size() > 5 && name.front() == '.' && name.ends_with(".tmp")) ++n;
  }
  return n;
}

}  // namespace corvelle
