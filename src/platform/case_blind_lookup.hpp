#pragma once
// Finding a name case-blind in a host directory. A directory's listing is
// kept while the directory is unchanged, so 51 data files looked up in a
// directory of 20,000 entries read it once, not 51 times.
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvelle {

class CaseBlindLookup {
 public:
  struct Found {
    std::optional<std::string> name;
    int error = 0;  // errno: the directory could not be read, so no answer
  };
  // The first name in `directory` ("" is the current one) that is
  // `component` with case ignored, in byte order.
  Found match(const std::string& directory, const std::string& component);

  static constexpr std::size_t kDirectories = 8;

 private:
  struct Listing {
    std::string directory;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec modified{};
    std::unordered_map<std::string, std::string> by_folded;  // folded → first name
  };
  // 0, or the errno that kept the whole directory from being read.
  int scan(const std::string& directory, Listing& into);
  std::vector<Listing> listings_;  // most recently used last
};

}  // namespace corvelle
