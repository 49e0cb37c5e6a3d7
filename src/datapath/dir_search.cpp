#include "datapath/dir_search.hpp"

#include <algorithm>
#include <cstring>

namespace corvelle {

namespace {

// The name up to its NUL or the buffer's end, then blanks to the buffer's
// length.
void copy_found_name(const DirSearch& search, std::string& buffer) {
  const std::uint8_t* name = search.transfer_area.data() + kFoundNameOffset;
  constexpr std::size_t kRoom = kTransferAreaSize - kFoundNameOffset;
  std::size_t room = std::min(kRoom, buffer.size());
  std::size_t n = 0;
  while (n < room && name[n] != 0) ++n;
  std::memcpy(buffer.data(), name, n);
  std::memset(buffer.data() + n, ' ', buffer.size() - n);
}

DosCode finish(DosCode code, const DirSearch& search, std::string& buffer) {
  if (code == dos::ok) copy_found_name(search, buffer);
  return code;
}

}  // namespace

DosCode find_first(FileHost& files, DirSearch& search, std::string& pattern, std::string& buffer) {
  files.set_transfer_area(search.transfer_area.data());
  // Terminated in place for the call and restored after it; the string's
  // own storage is never written past its end.
  pattern.push_back('\0');
  // Only the names reach the routine's caller.
  DosCode code = files.find_names_first(pattern.c_str(), 0);
  pattern.pop_back();
  return finish(code, search, buffer);
}

DosCode find_next(FileHost& files, DirSearch& search, std::string& buffer) {
  files.set_transfer_area(search.transfer_area.data());
  return finish(files.find_next(), search, buffer);
}

DosCode find_rest(FileHost& files, DirSearch& search, std::string& buffer) {
  files.set_transfer_area(search.transfer_area.data());
  FileHost::FoundRest rest = files.find_rest();
  finish(rest.found ? dos::ok : rest.code, search, buffer);
  return rest.code;
}

}  // namespace corvelle
