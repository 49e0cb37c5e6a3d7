#pragma once
// The one table from a host error (errno) to the DOS code that DOS's own
// service would have answered.
#include "dos/dos_codes.hpp"

namespace corvelle {

enum class HostCall {
  open,  // opening an existing file, and the case-blind lookup
  create,
  read,
  write,
  close,
  seek,
  remove,
  lock,            // the sharing lock taken after an open
  find_directory,  // resolving and opening the directory of a search
  find_name,       // the last component of a search pattern
  memory_file,     // the anonymous files of a hand-off, and the start itself
};

// directory_exists tells a missing file (2) from a missing path (3).
DosCode dos_code_for_errno(int error, HostCall call, bool directory_exists = true);

}  // namespace corvelle
