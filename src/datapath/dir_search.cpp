#include "datapath/dir_search.hpp"

#include <algorithm>

namespace corvelle {

namespace {

// Blanks the buffer over its length, then the name up to its NUL or the
// buffer's end.
void copy_found_name(const DirSearch& search, std::string& buffer) {
  if (buffer.empty()) return;
  std::fill(buffer.begin(), buffer.end(), ' ');
  const std::uint8_t* name = search.transfer_area.data() + kFoundNameOffset;
  std::size_t room = kTransferAreaSize - kFoundNameOffset;
  for (std::size_t i = 0; i < room && i < buffer.size() && name[i] != 0; ++i)
    buffer[i] = static_cast<char>(name[i]);
}

void finish(int code, const DirSearch& search, std::string& buffer, std::int16_t& result) {
  if (code != 0) {
    result = static_cast<std::int16_t>(code);
    return;
  }
  copy_found_name(search, buffer);
  result = 0;
}

}  // namespace

void find_first(FileHost& files, DirSearch& search, std::string& pattern, std::string& buffer,
                std::int16_t& result) {
  files.set_transfer_area(search.transfer_area.data());
  // Terminated in place for the call and restored after it; the string's
  // own storage is never written past its end.
  pattern.push_back('\0');
  // Only the names reach the routine's caller.
  int code = files.find_names_first(pattern.c_str(), 0);
  pattern.pop_back();
  finish(code, search, buffer, result);
}

void find_next(FileHost& files, DirSearch& search, std::string& buffer, std::int16_t& result) {
  files.set_transfer_area(search.transfer_area.data());
  finish(files.find_next(), search, buffer, result);
}

}  // namespace corvelle
