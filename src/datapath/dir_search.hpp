#pragma once
// The directory search routine: find-first and find-next through the host's
// find services, with the routine's own transfer area.
#include <array>
#include <cstdint>
#include <string>

#include "dos/files.hpp"

namespace corvelle {

// The routine's own state: the transfer area that carries a search from
// find-first to find-next. Every call makes it the host's transfer area.
struct DirSearch {
  std::array<std::uint8_t, kTransferAreaSize> transfer_area{};
};

// Normal files matching pattern; the found name goes into buffer (its length
// kept). The host's code comes back (dos::ok while names are found). The
// pattern is left as it was.
DosCode find_first(FileHost& files, DirSearch& search, std::string& pattern, std::string& buffer);
DosCode find_next(FileHost& files, DirSearch& search, std::string& buffer);
// Find next until nothing more is found: the buffer ends with the last name
// found, as after those calls one by one, and the code that ended them.
DosCode find_rest(FileHost& files, DirSearch& search, std::string& buffer);

}  // namespace corvelle
