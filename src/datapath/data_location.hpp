#pragma once
// The data location's variables for the whole run.
#include <cstdint>
#include <string>

#include "console/input.hpp"
#include "datapath/dir_search.hpp"

namespace corvelle {

// The data path is a line the editor took: never longer than its lines.
constexpr std::size_t kMaxDataPath = kMaxLineLength;

constexpr std::size_t kFoundNameLength = 64;

struct DataLocation {
  DosCode probe_code = dos::ok;  // the last search step's code
  std::string candidate;         // as typed
  std::string pattern;           // candidate + "*.*"
  std::string found_name = std::string(kFoundNameLength, ' ');
  std::string data_path;          // the last candidate that passed the probe
  DirSearch search;               // the directory search routine's own state
  std::size_t next_required = 0;  // the required-files table's reading position
};

}  // namespace corvelle
