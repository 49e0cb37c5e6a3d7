/*
 * Keeps real files under a uniquely named directory that lives as long as the object; relative
 * paths resolve against the root the constructor sets.
 */
#include "temp_tree.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvelle {

namespace fs = std::filesystem;

TempTree::TempTree() {
  std::string tmpl = (fs::temp_directory_path() / "corvelle-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  root = tmpl;
}

TempTree::~TempTree() {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  // A directory gains access before the iterator's next step descends into it; links are skipped
  // because the change would reach their targets.
  for (auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
    if (!e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

void TempTree::put(const std::string& rel, const std::string& bytes, mode_t mode) const {
  fs::create_directories(fs::path(at(rel)).parent_path());
  // The temporary stream closes when this statement ends, so the bytes are written before the mode
  // can turn read-only.
  std::ofstream(at(rel), std::ios::binary) << bytes;
  ::chmod(at(rel).c_str(), mode);
}

void TempTree::dir(const std::string& rel) const { fs::create_directories(at(rel)); }

std::string TempTree::get(const std::string& rel) const {
  std::ifstream in(at(rel), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempTree::exists(const std::string& rel) const {
  std::error_code ec;
  // The link itself is examined, so a dangling one still counts as existing.
  return fs::symlink_status(at(rel), ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace corvelle
