#pragma once
// A real temporary directory for a test, removed with everything in it
// (read-only files and unreadable directories included) at the end.
#include <sys/stat.h>

#include <string>

namespace corvelle {

struct TempTree {
  std::string root;  // no closing separator

  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Paths below the root, "/" between components.
  std::string at(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }
  void put(const std::string& rel, const std::string& bytes = {}, mode_t mode = 0644) const;
  void dir(const std::string& rel) const;
  std::string get(const std::string& rel) const;  // empty when missing
  bool exists(const std::string& rel) const;
};

}  // namespace corvelle
