/*
 * Makes a uniquely named directory for a test, writes files into it and removes the whole tree on
 * destruction.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvelle::e2e {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ is set only after
  // it succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing out of the destructor.
  std::error_code ignored;
  // A test may have taken the write permission away; give it back so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(std::string_view name, std::string_view contents) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

}  // namespace corvelle::e2e
