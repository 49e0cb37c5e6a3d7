#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
#include <filesystem>
#include <string_view>

namespace corvelle::e2e {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Creates (or replaces) a file in the directory with the given contents.
  void write_file(std::string_view name, std::string_view contents = {}) const;

 private:
  std::filesystem::path path_;
};

}  // namespace corvelle::e2e
